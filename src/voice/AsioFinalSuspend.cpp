// Clang (seen with clang 22 and Boost 1.81) calls the final awaiter of
// Boost.Asio's coroutine frames, a class local to an inline member of a
// class template, without emitting its body anywhere, and the voice room's
// link fails. This defines that one function under its own name: it pops
// the finished frame off its thread's stack, as the header's body does.
// GCC emits the body itself, so this is built for clang only.

#if defined(__clang__)

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace
{
// The awaiter's layout: its one member, the frame it belongs to.
struct FinalAwaiter
{
    boost::asio::detail::awaitable_frame_base<boost::asio::any_io_executor>* frame;
};
} // namespace

extern "C" void ybAsioFinalSuspend (FinalAwaiter* awaiter, void* handle) noexcept __asm__ (
    "_ZZN5boost4asio6detail20awaitable_frame_baseINS0_15any_io_executorEE13final_suspendEvEN6result13await_"
    "suspendENSt7__n486116coroutine_handleIvEE");

extern "C" void ybAsioFinalSuspend (FinalAwaiter* awaiter, void*) noexcept
{
    awaiter->frame->pop_frame();
}

#endif
