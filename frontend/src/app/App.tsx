import { I18nProvider } from '../i18n';

// The localisation provider wraps everything the root shows; the screens fill the main frame.
export default function App() {
  return (
    <I18nProvider>
      <main className="h-full" />
    </I18nProvider>
  );
}
