#pragma once
// The program's one Database as every task reaches it: behind a FIFO async mutex, so a task
// waiting for the store suspends instead of blocking its worker thread.
#include <memory>

#include "database/database.hpp"
#include "runtime/async_mutex.hpp"

namespace quillark {

using SharedDatabase = std::shared_ptr<runtime::AsyncMutex<Database>>;

}  // namespace quillark
