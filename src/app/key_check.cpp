/*
 * Builds start-up's one notice about the stored API keys and decides whether the secret box must
 * keep its main key file. check_stored_keys counts the sealed keys no usable key opens, makes the
 * box hold its main key when that count is above zero or could not be read, and hands the count,
 * the key file's path and its state to key_notice. key_notice chooses between the text for
 * unopened keys and the text for an unusable key file that opened everything.
 */
#include "app/key_check.hpp"

#include "database/database.hpp"

namespace quillark {

namespace {

// The count picks singular or plural wording and the main key's kind picks the reason: a missing
// file, the unusable file's own problem text, or a usable file that holds another key; for example
// a count of 2 with a missing file gives "2 stored API keys cannot be opened: the secret key file
// ... is missing".
std::string unopened_text(std::size_t unopened, const std::filesystem::path& key_file,
                          const MainKeyState& main_key) {
    const bool one = unopened == 1;
    std::string why;
    switch (main_key.kind) {
        case MainKeyState::Kind::missing:
            why = "is missing";
            break;
        case MainKeyState::Kind::unusable:
            why = main_key.problem;
            break;
        case MainKeyState::Kind::usable:
            why = one ? "holds another key than the one it was sealed with"
                      : "holds another key than the one they were sealed with";
            break;
    }
    return std::to_string(unopened) + (one ? " stored API key cannot" : " stored API keys cannot") +
           " be opened: the secret key file " + key_file.string() + " " + why +
           ". Put the original key file back at that path and restart Quillark to get " +
           (one ? "it back; until then it reads as empty and is kept as stored."
                : "them back; until then they read as empty and are kept as stored.") +
           " If the original is lost for good, type the " + (one ? "key" : "keys") +
           " again: new keys are sealed with an added key file beside it.";
}

}  // namespace

std::optional<std::string> key_notice(std::size_t unopened, const std::filesystem::path& key_file,
                                      const MainKeyState& main_key) {
    // Unopened keys come first: their text already carries an unusable file's problem, so one line
    // covers both cases.
    if (unopened > 0) return unopened_text(unopened, key_file, main_key);
    // A missing or usable file with every key opened gives no notice.
    if (main_key.kind != MainKeyState::Kind::unusable) return std::nullopt;
    return "The secret key file " + key_file.string() + " " + main_key.problem +
           ". Quillark leaves it as it is and seals the keys you store with an added key file "
           "beside it. If it held your key, put the original back at that path and restart "
           "Quillark.";
}

std::optional<std::string> check_stored_keys(Database& database, const SecretBox& secrets) {
    auto unopened = database.count_unopened_secrets();
    if (!unopened || *unopened > 0) secrets.hold_main_key();
    // A failed count still holds the main key above, but yields no notice, since there is no
    // number to report.
    if (!unopened) return std::nullopt;
    return key_notice(*unopened, secrets.key_file(), secrets.main_key_state());
}

}  // namespace quillark
