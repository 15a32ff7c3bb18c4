// A program run as a job on a fresh pseudo-terminal, with a small stand-in for the user's
// shell doing the job control: the shell is the session leader and owns the terminal; the
// program runs in a process group of its own, in the foreground. When the program stops,
// the shell takes the terminal back, as a shell does; `Foreground` and `Background` continue
// it as `fg` and `bg` do. Everything the program writes goes through a TerminalModes, and
// the terminal's termios can be read at any time.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "terminal_modes.h"

namespace kobri::testing {

class PtyJob {
public:
    enum class JobState { NotStarted, Running, Stopped, Ended };

    PtyJob() = default;
    ~PtyJob();
    PtyJob(const PtyJob&) = delete;
    PtyJob& operator=(const PtyJob&) = delete;

    // Starts `argv[0]` with the environment `env` in `directory` on an 80 x 25 terminal, in
    // the foreground, or in the background as `program &` does.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& directory, bool background = false);

    // Reads what the program wrote until `condition` holds (at most `bound`).
    bool WaitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Reads what comes within `quiet` (for checking that nothing comes).
    void Drain(std::chrono::milliseconds quiet);
    // Reads what the terminal holds already, without waiting.
    void ReadPending();
    void Type(const std::string& bytes);
    void Signal(int signal);
    void Foreground();  // fg
    void Background();  // bg
    // Closes the terminal's master side: the terminal hangs up.
    void CloseTerminal();

    JobState state() const { return state_; }
    // How the program ended (waitpid status) once it has.
    int exit_status() const { return exit_status_; }
    int stop_signal() const { return stop_signal_; }
    pid_t pid() const { return pid_; }
    const TerminalModes& modes() const { return modes_; }
    // The termios as it was when the program started (the user's), and as it is now.
    const termios& user_termios() const { return user_termios_; }
    termios CurrentTermios() const;
    // The termios fields a program changes, compared; empty when they match.
    static std::string TermiosDifferences(const termios& want, const termios& got);
    // Everything the program wrote.
    const std::string& output() const { return output_; }
    // Called after each read of the terminal has gone through modes(): the screen as a
    // terminal would show it at that moment.
    void SetReadListener(std::function<void()> listener) { on_read_ = std::move(listener); }

private:
    void Pump(int timeout_ms);
    void Command(char c);

    int master_ = -1;
    int slave_ = -1;  // kept open, to read the termios
    int command_fd_ = -1;
    int report_fd_ = -1;
    pid_t shell_ = -1;
    pid_t pid_ = -1;
    JobState state_ = JobState::NotStarted;
    int exit_status_ = 0;
    int stop_signal_ = 0;
    termios user_termios_ = {};
    TerminalModes modes_;
    std::string output_;
    std::function<void()> on_read_;
};

}  // namespace kobri::testing
