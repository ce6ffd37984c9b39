/*
 * Starts the application core and runs the shell around it. start_core picks the secret key file
 * and the data folder, opens prompts.db, checks the stored keys, then builds the shared state: the
 * database mutex, the server lock, a runtime with worker threads and the write gate. When the
 * database was checked at open, writes open and later notices settle at once; otherwise a
 * StoreCheck is made to finish that work later. run reports failures and notices through the given
 * report and returns 101 on a failure, 0 otherwise.
 */
#include "app/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "app/key_check.hpp"
#include "common/console.hpp"
#include "database/database.hpp"
#include "http_api/server_state.hpp"

namespace quillark {

namespace {

// 8 MiB, the size the thread error text names; used only by run_on_big_stack_thread.
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr unsigned kWorkerThreads = 4;

// A text in double quotes with its quotes, backslashes and control characters escaped, as the
// database's error is shown in the start-up failure line.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// Lives on the caller's stack; the pointer stays valid because the caller joins the thread before
// returning.
struct ThreadJob {
    const std::function<void()>* body;
    bool failed = false;
};

void* thread_entry(void* argument) {
    auto* job = static_cast<ThreadJob*>(argument);
    try {
        (*job->body)();
    } catch (...) {
        // Every exception is caught, since one leaving a thread's start routine would end the
        // program; the flag is read only after the join.
        job->failed = true;
    }
    return nullptr;
}

}  // namespace

Result<std::unique_ptr<AppCore>> start_core_in(const std::filesystem::path& data_folder,
                                               std::shared_ptr<const SecretBox> secrets) {
    // An engaged optional is the failure's text; an empty one means the folder is ready.
    if (auto failure = create_data_folder(data_folder)) {
        return make_error("failed to create data directory: " + *failure);
    }
    auto database = Database::open(data_folder / "prompts.db", secrets);
    // The error is quoted so its line breaks show as escapes and the failure stays one line.
    if (!database) return make_error("failed to initialize database: " + quoted(database.error()));

    auto core = std::make_unique<AppCore>();
    // The check runs before the database moves into the mutex and before any worker exists, so no
    // command can seal a key first; without a secret box no check is made.
    if (secrets) core->notice = check_stored_keys(*database, *secrets);
    // Read now because the database is moved out on the next line.
    const bool checked = database->checked_at_open();
    core->state.db = std::make_shared<runtime::AsyncMutex<Database>>(std::move(*database));
    core->state.server = std::make_shared<runtime::AsyncRwLock<HttpServerState>>(HttpServerState{});
    core->runtime = std::make_unique<runtime::Runtime>(kWorkerThreads);
    core->state.executor = core->runtime->executor();
    core->state.writes = std::make_shared<WriteGate>();
    if (checked) {
        core->state.writes->open();
        core->later_notices->settle();
    } else {
        core->store_check = std::make_unique<StoreCheck>(data_folder / "prompts.db", core->state,
                                                         core->later_notices);
    }
    return core;
}

Result<std::unique_ptr<AppCore>> start_core(const FolderLookups& lookups) {
    auto secrets = std::make_shared<const SecretBox>(choose_secret_key_file(lookups));
    return start_core_in(choose_data_folder(lookups), std::move(secrets));
}

Result<void> run_on_big_stack_thread(const std::function<void()>& body) {
    pthread_attr_t attributes;
    // pthread calls return their error number instead of setting errno, which is why that number
    // goes to strerror.
    if (int error = pthread_attr_init(&attributes); error != 0) {
        return make_error(std::string("unable to create thread with 8MiB stack: ") +
                          std::strerror(error));
    }
    ThreadJob job{&body};
    pthread_t thread;
    int error = pthread_attr_setstacksize(&attributes, kContextStackBytes);
    // When setting the stack size fails, no thread is created; the attributes are destroyed on
    // both paths.
    if (error == 0) error = pthread_create(&thread, &attributes, thread_entry, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        return make_error(std::string("unable to create thread with 8MiB stack: ") +
                          std::strerror(error));
    }
    // "create-context" is 14 characters, under the 16-byte limit Linux puts on thread names,
    // terminating null included.
    pthread_setname_np(thread, "create-context");
    // The join blocks until the body ends, so both job and body outlive the thread.
    pthread_join(thread, nullptr);
    if (job.failed) return make_error("the generated application context failed during creation");
    return {};
}

int run(const ShellSteps& shell, const FolderLookups& lookups, const FailureReport& report) {
    // prepare runs before the core starts, so it sees no database or workers.
    if (shell.prepare) shell.prepare();
    auto core = start_core(lookups);
    if (!core) {
        report(core.error());
        return 101;
    }
    if ((*core)->notice) report(*(*core)->notice);
    (*core)->later_notices->listen([report](const std::string& text) { report(text); });
    // Without a window step the run ends with 0 right after start-up.
    if (shell.run_window) {
        Result<void> ran = shell.run_window(**core);
        if (!ran) {
            report(ran.error());
            return 101;
        }
    }
    return 0;
}

int run(const ShellSteps& shell) {
    // Uses the system's folder lookups and prints failures with print_error_line.
    return run(shell, system_folder_lookups(), print_error_line);
}

}  // namespace quillark
