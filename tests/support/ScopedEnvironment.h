#pragma once
// Sets (or unsets) environment variables for one test and puts back what was
// there before when it ends. The process's environment is shared by all its
// threads: use it only before starting any that read it.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace yb::test
{
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->second)
                ::setenv (it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv (it->first.c_str());
        }
    }

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    // A null value unsets the variable.
    ScopedEnvironment& set (const std::string& name, const char* value)
    {
        const char* before = std::getenv (name.c_str());
        saved.emplace_back (name, before != nullptr ? std::optional<std::string> (before) : std::nullopt);

        if (value != nullptr)
            ::setenv (name.c_str(), value, 1);
        else
            ::unsetenv (name.c_str());
        return *this;
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};
} // namespace yb::test
