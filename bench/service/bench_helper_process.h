#pragma once

// The real MossgateHelper for the service benchmarks: started through
// systemd-socket-activate on a socket in a private root, stopped at the end
// of the scope, and its memory figures read from /proc.

#include <sys/types.h>

#include <string>
#include <vector>

namespace servicebench {

// A field of /proc/PID/status ("VmRSS", "VmHWM") as the kernel writes it; "?"
// when the process or the field is not there.
[[nodiscard]] std::string procStatusField(pid_t pid, const std::string& field);

// The CPU time the process has had, user and system, in milliseconds (from
// /proc, in clock ticks of 10 ms).
[[nodiscard]] double processCpuMilliseconds(pid_t pid);

class BenchHelperProcess {
 public:
  // Exits the benchmark with a message when the helper cannot be started.
  BenchHelperProcess(const std::string& socketPath, const std::vector<std::string>& settings = {});
  // The helper at `helperPath`, its log (standard error) written to `logFile`.
  BenchHelperProcess(const std::string& helperPath, const std::string& socketPath,
                     const std::vector<std::string>& settings, const std::string& logFile);
  ~BenchHelperProcess();
  BenchHelperProcess(const BenchHelperProcess&) = delete;
  BenchHelperProcess& operator=(const BenchHelperProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  // A field of /proc/PID/status ("VmRSS", "VmHWM"), as the kernel writes it.
  [[nodiscard]] std::string statusField(const std::string& field) const;
  // The same in megabytes; 0 when it cannot be read.
  [[nodiscard]] double megabytes(const std::string& field) const;
  // Starts the peak (VmHWM) again from the present size.
  void resetPeak() const;

 private:
  pid_t pid_ = 0;
};

}  // namespace servicebench
