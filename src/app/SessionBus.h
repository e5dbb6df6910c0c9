#pragma once

#include <QByteArray>

#include <optional>

namespace Tolvane {

// How the session bus at an address met the first step of a connection.
enum class BusAnswer {
    Answers,     // it answered: a connection will go on without waiting long
    Silent,      // it took the connection and said nothing in time: a connection would wait on it
    Unreachable, // nothing there: a connection fails at once
    NotChecked,  // a kind of address this check does not open; left to the D-Bus library
};

// Opens the address's first reachable unix socket and goes through the first steps of a connection, as
// libdbus does (authentication, then Hello), waiting at most timeoutMs in all.
BusAnswer probeBus(const QByteArray& address, int timeoutMs);

// Qt's accessibility bridge makes the session bus connection while the first window is shown, and
// libdbus waits on a bus that never answers without any time limit (25 s on one that authenticates and
// then says nothing); with no address at all it starts a bus of its own through dbus-launch, which
// outlives the program. Made before the QApplication, this
// points the process at no bus in both cases, unless a bus that answers can be found.
class SessionBusGuard
{
public:
    static constexpr int DefaultTimeoutMs = 2000;

    explicit SessionBusGuard(int timeoutMs = DefaultTimeoutMs);
    // Once the QApplication exists: lets Qt fix its choice, then gives the started coders the environment
    // the program was given.
    void settle();

    // The address this process uses instead of the one it was given, if any.
    std::optional<QByteArray> replacement() const { return m_replacement; }

private:
    std::optional<QByteArray> m_given;
    std::optional<QByteArray> m_replacement;
};

} // namespace Tolvane
