/*
 * Ends the process on an unrecoverable error: Fatal builds one timestamped line, tries the log in
 * the directory set beforehand, falls back to standard error, then aborts.
 */
#include "platform/fatal.h"
#include "platform/write_all.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace kobri::platform {

namespace {

std::mutex g_mutex;
std::string g_directory;

// Appended to the log, never through a link, made for the user alone.
bool WriteToLog(const std::string& directory, std::string_view line) {
    if (directory.empty()) return false;
    // The log is opened relative to this descriptor, so renaming or replacing the path in between
    // cannot send it to another directory.
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return false;
    const int fd = ::openat(dir, std::string(FatalLogName).c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dir);
    if (fd < 0) return false;
    const bool ok = WriteAll(fd, line) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

void SetFatalLogDirectory(std::string directory) {
    std::lock_guard lock(g_mutex);
    g_directory = std::move(directory);
}

void Fatal(std::string_view message) {
    std::string line;
    {
        char stamp[32] = {};
        const time_t now = std::time(nullptr);
        tm local{};
        // If the local time cannot be had, the stamp stays empty and the line starts at "kobri: ".
        if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
        line = std::string(stamp) + "kobri: " + std::string(message) + "\n";
    }
    std::string directory;
    // When another thread holds the lock, directory stays empty, WriteToLog returns false and the
    // line goes to standard error.
    if (g_mutex.try_lock()) {  // a fatal error inside SetFatalLogDirectory must not wait on itself
        directory = g_directory;
        g_mutex.unlock();
    }
    if (!WriteToLog(directory, line)) WriteAll(STDERR_FILENO, line);
    std::abort();
}

}  // namespace kobri::platform
