// Runs work on the thread that runs an event loop, for tests that drive real services from
// the test's own thread.
#pragma once

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <future>

namespace panelwick::test {

// Runs `work` on the loop's thread and waits for it; the loop must be running.
template <class Work>
void onLoop(asio::io_context& loop, Work&& work) {
    std::promise<void> done;
    asio::post(loop, [&] {
        work();
        done.set_value();
    });
    done.get_future().get();
}

}  // namespace panelwick::test
