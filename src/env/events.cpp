// The event flags, the CPU-time timers and the event handler that the prime
// loop calls at a safe point; the signal handler for SIGINT and SIGTERM.
#include "env/events.h"

#include <unistd.h>

#include <csignal>

#include "env/client.h"
#include "env/cpu.h"
#include "env/report.h"

// The signal handler writes these, so they must not hide a lock.
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<bool> events_pending{true};
static std::atomic<bool> event_flags[EVENT_LIMIT] = {true};

uint64_t last_report_p = 0;
uint32_t last_report_ms = 0;
uint32_t next_report_s = 0, next_save_s = 0;
uint32_t last_client_s = 0;

void notify_event(int event) {
  event_flags[event].store(true);
  events_pending.store(true);
}

bool take_event(int event) { return event_flags[event].exchange(false); }

// Printing and file writing wait for handle_events on the main flow.
static void signal_handler(int signal_number) {
  if (signal_number == SIGINT)
    notify_event(EVENT_INTERRUPT);
  else if (signal_number == SIGTERM)
    notify_event(EVENT_TERMINATE);
}

static void install_signal_handler() {
  struct sigaction action = {};
  action.sa_handler = signal_handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void init_timers(uint64_t p) {
  last_report_p = p;
  last_report_ms = cpu_millis();
  uint32_t now = cpu_whole_seconds();
  next_save_s = now + SAVE_PERIOD_S;
  next_report_s = now + REPORT_PERIOD_S;
}

// Deadlines advance from their previous value, so after a stall every poll
// raises the event again until the deadline has caught up.
void poll_timers() {
  uint32_t now = cpu_whole_seconds();
  if (now >= next_save_s) {
    next_save_s += SAVE_PERIOD_S;
    notify_event(EVENT_SAVE);
  }
  if (now >= next_report_s) {
    next_report_s += REPORT_PERIOD_S;
    notify_event(EVENT_REPORT);
  }
  // The client shows the fraction done and asks for checkpoints at its own
  // pace: a look once per CPU second keeps up with both.
  if (client_application && now != last_client_s) {
    last_client_s = now;
    notify_event(EVENT_CLIENT);
  }
}

// The stop report leaves the checkpoint for p on disk; then the signal's
// default action ends the process with the status the signal gives.
[[noreturn]] static void stop_by_signal(int signal_number, const char *reason, uint64_t p) {
  report_stop(reason, p);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  // Not reached: the default action ends the process inside raise.
  _exit(128 + signal_number);
}

void handle_events(uint64_t p) {
  events_pending.store(false);
  if (take_event(EVENT_START)) {
    install_signal_handler();
    init_timers(p);
  }
  if (take_event(EVENT_RESTART_TIMERS)) init_timers(p);
  if (take_event(EVENT_TERMINATE)) stop_by_signal(SIGTERM, "SIGTERM was received", p);
  if (take_event(EVENT_INTERRUPT)) stop_by_signal(SIGINT, "SIGINT was received", p);
  if (take_event(EVENT_REPORT_SOON)) next_report_s = cpu_whole_seconds();
  if (take_event(EVENT_REPORT)) {
    uint32_t ms = cpu_millis();
    if (ms != last_report_ms) {
      uint64_t rate = (p - last_report_p) * 1000 / (uint32_t)(ms - last_report_ms);
      report_progress(p, (uint32_t)rate);
      last_report_p = p;
      last_report_ms = ms;
    }
  }
  if (take_event(EVENT_SAVE)) write_checkpoint(p);
  if (take_event(EVENT_CLIENT)) {
    client_fraction_done(fraction_done(p));
    if (client_checkpoint_due()) write_checkpoint(p);
  }
}
