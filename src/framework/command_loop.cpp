// The command thread: own commands run one at a time in order of arrival; a command that
// throws or is unknown is rejected. After a long one (and its arguments) is gone, the heap it
// freed goes back to the system.
#include "framework/gtk_app.h"
#include "util/freed_memory.h"

namespace framework {

void GtkApp::command_loop() {
    for (;;) {
        Invocation invocation;
        {
            std::unique_lock lock(command_mutex_);
            command_wake_.wait(lock, [this] { return !command_queue_.empty(); });
            invocation = std::move(command_queue_.front());
            command_queue_.pop_front();
        }
        const auto started = std::chrono::steady_clock::now();
        try {
            if (!command_handler_ || !command_handler_(*this, invocation)) {
                invocation.reply.reject(command_not_found_message(invocation.command));
            }
        } catch (const std::exception& error) {
            invocation.reply.reject(error.what());
        } catch (...) {
            invocation.reply.reject("Command failed.");
        }
        invocation = Invocation();
        util::after_work(started);
    }
}

}  // namespace framework
