// Records shaped as the native side sends them, for the journeys' scripted bridge.

export const categories = [
  { id: 1, name: { zh: '文本生成', en: 'Text Generation', ja: 'テキスト生成', de: 'Textgenerierung', es: 'Generación de Texto' }, color: '#3B82F6', ord: 1 },
  { id: 2, name: { zh: '数据生成', en: 'Data Generation', ja: 'データ生成', de: 'Datengenerierung', es: 'Generación de Datos' }, color: '#F59E0B', ord: 2 },
  { id: 3, name: { zh: '图片/视频生成', en: 'Image/Video Generation', ja: '画像/動画生成', de: 'Bild/Videogenerierung', es: 'Generación de Imagen/Video' }, color: '#8B5CF6', ord: 3 },
  { id: 4, name: { zh: '音频生成', en: 'Audio Generation', ja: '音声生成', de: 'Audiogenerierung', es: 'Generación de Audio' }, color: '#10B981', ord: 4 },
];

let nextId = 100;

/** A stored prompt row; `fields` override the defaults. */
export function prompt(fields = {}) {
  const id = fields.id ?? nextId++;
  return {
    id,
    name: `Prompt ${id}`,
    description: null,
    content: 'Say hello.',
    category: 1,
    tags: [],
    variables: {},
    default_values: {},
    score: null,
    timeout: null,
    version: 1,
    origin: id,
    created_at: '2026-01-02 10:00:00',
    updated_at: '2026-01-02 10:00:00',
    ...fields,
  };
}

/** A family of rows sharing the first row's id as origin, versions 1..n, highest first. */
export function family(firstId, rows) {
  return rows
    .map((fields, index) =>
      prompt({ id: firstId + index, origin: firstId, version: index + 1, created_at: `2026-01-0${index + 1} 10:00:00`, ...fields }),
    )
    .reverse();
}

export const statusStopped = { value: [false, 30017] };

/**
 * Standing answers for every read the page start makes on an empty library: the list, the
 * categories, the server status, the settings drawer's reads, and the versions and backends
 * a journey may ask for next.
 */
export const libraryAnswers = {
  get_latest_prompts: { value: [] },
  get_categories: { value: categories },
  get_http_server_status: statusStopped,
  get_settings: { value: [] },
  get_prompt_versions: { value: [] },
  get_model_backends: { value: [] },
};
