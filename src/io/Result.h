#pragma once

#include <QString>

#include <utility>

namespace Tolvane {

// Either success, or why something failed, in words the user can be shown.
class [[nodiscard]] Result
{
public:
    static Result success() { return Result(); }
    static Result failure(QString why) { return Result(std::move(why)); }

    explicit operator bool() const { return !m_failed; }
    const QString& error() const { return m_error; }

private:
    Result() = default;
    explicit Result(QString why)
        : m_failed(true)
        , m_error(std::move(why))
    {
    }

    bool m_failed = false;
    QString m_error;
};

} // namespace Tolvane
