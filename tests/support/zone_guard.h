#pragma once
// Sets the local time zone (TZ) for one scope and restores the previous one.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace testsupport {

class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        if (const char* tz = std::getenv("TZ")) {
            m_saved = tz;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (m_saved) {
            setenv("TZ", m_saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    std::optional<std::string> m_saved;
};

}  // namespace testsupport
