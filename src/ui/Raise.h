#pragma once
// Raising a view's event: a callback left unset means the event is ignored.
// Message thread.

#include <utility>

namespace yb
{
template <typename Callback, typename... Args>
void raise (const Callback& callback, Args&&... args)
{
    if (callback)
        callback (std::forward<Args> (args)...);
}
} // namespace yb
