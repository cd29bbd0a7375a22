// The event flags, the CPU-time timers and the event handler that the prime
// loop calls at a safe point; the signal handler for SIGINT, SIGTERM and
// SIGHUP.
#include "env/events.h"

#include <unistd.h>

#include <csignal>

#include "base/cpu.h"
#include "base/settings.h"
#include "env/client.h"
#include "env/report.h"
#include "env/run_lock.h"
#include "env/stop_rate.h"

// The signal handler writes these, so they must not hide a lock.
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<bool> events_pending{true};
std::atomic<bool> range_ended{false};
static std::atomic<bool> event_flags[EVENT_LIMIT] = {true};

uint64_t last_report_p = 0;
uint32_t last_report_ms = 0;
uint64_t last_report_elapsed_ms = 0;
uint32_t next_report_s = 0, next_save_s = 0;
uint32_t last_client_s = 0;

static uint32_t timer_threads = 1;

void set_timer_threads(uint32_t threads) { timer_threads = threads; }

// With one thread these are the CPU clock's own milliseconds and seconds.
uint32_t timer_millis() { return (uint32_t)(cpu_millis_wide() / timer_threads); }
uint32_t timer_seconds() { return (uint32_t)(cpu_millis_wide() / 1000 / timer_threads); }

void notify_event(int event) {
  event_flags[event].store(true);
  events_pending.store(true);
}

bool take_event(int event) { return event_flags[event].exchange(false); }

// The signals that stop a range cleanly, with their events and the stop
// report's reason. A closed terminal or a dropped remote session sends
// SIGHUP, which is handled as SIGTERM.
struct stop_signal_t {
  int number;
  int event;
  const char *reason;
};
static const stop_signal_t STOP_SIGNALS[] = {
    {SIGTERM, EVENT_TERMINATE, "SIGTERM was received"},
    {SIGINT, EVENT_INTERRUPT, "SIGINT was received"},
    {SIGHUP, EVENT_HANGUP, "SIGHUP was received"},
};

// The first of the stop signals now pending: the stop report names it.
static std::atomic<int> first_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Printing and file writing wait for handle_events on the main flow.
static void signal_handler(int signal_number) {
  for (const stop_signal_t &stop : STOP_SIGNALS) {
    if (stop.number != signal_number) continue;
    bool pending = false;
    for (const stop_signal_t &other : STOP_SIGNALS) pending |= event_flags[other.event].load();
    if (!pending) first_stop_signal.store(signal_number);
    notify_event(stop.event);
  }
}

void add_stop_signals(sigset_t *set) {
  for (const stop_signal_t &stop : STOP_SIGNALS) sigaddset(set, stop.number);
}

// While one stop signal is handled the others wait, so the first one
// received is the first one recorded.
void catch_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = signal_handler;
  sigemptyset(&action.sa_mask);
  add_stop_signals(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const stop_signal_t &stop : STOP_SIGNALS) sigaction(stop.number, &action, nullptr);
}

int stop_signal_received() { return first_stop_signal.load(); }

[[noreturn]] static void end_by_signal(int number) {
  release_checkpoint_lock();  // the signal's end runs no exit handler
  signal(number, SIG_DFL);
  raise(number);
  // Not reached: the default action ends the process inside raise.
  _exit(128 + number);
}

void end_by_stop_signal() { end_by_signal(first_stop_signal.load()); }

void init_timers(uint64_t p) {
  last_report_p = p;
  last_report_ms = timer_millis();
  last_report_elapsed_ms = elapsed_millis();
  uint32_t now = timer_seconds();
  next_save_s = now + SAVE_PERIOD_S;
  next_report_s = now + REPORT_PERIOD_S;
}

// Deadlines advance from their previous value, so after a stall every poll
// raises the event again until the deadline has caught up.
void poll_timers() {
  uint32_t now = timer_seconds();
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
  // The rate is taken where hits are committed, once per chunk: the event
  // handler knows the prime that the commit has reached.
  if (prime_range.stop_rate_seconds > 0) notify_event(EVENT_STOP_RATE);
}

// The stop report leaves the checkpoint for p on disk; then the signal's
// default action ends the process with the status the signal gives. A
// console piped into a program that has ended must not cost the
// checkpoint: SIGPIPE is ignored while the report is written.
[[noreturn]] static void stop_by_signal(const stop_signal_t &stop, uint64_t p) {
  signal(SIGPIPE, SIG_IGN);
  report_stop(stop.reason, p);
  end_by_signal(stop.number);
}

bool handle_events(uint64_t p) {
  events_pending.store(false);
  if (take_event(EVENT_START)) {
    catch_stop_signals();
    init_timers(p);
  }
  if (take_event(EVENT_RESTART_TIMERS)) init_timers(p);
  // Of the stop events taken, the first signal received is reported; an
  // event raised without a signal goes by the table's order. A signal that
  // comes while they are taken is a later one.
  const int first = first_stop_signal.load();
  const stop_signal_t *stop = nullptr;
  for (const stop_signal_t &candidate : STOP_SIGNALS)
    if (take_event(candidate.event) && (stop == nullptr || candidate.number == first))
      stop = &candidate;
  if (stop != nullptr) stop_by_signal(*stop, p);
  if (take_event(EVENT_STOP_RATE) && stop_rate_passed(p)) {
    range_ended.store(true);
    return false;
  }
  if (take_event(EVENT_REPORT_SOON)) next_report_s = timer_seconds();
  if (take_event(EVENT_REPORT)) {
    const uint32_t ms = timer_millis();
    const uint64_t elapsed_ms = elapsed_millis();
    if (ms != last_report_ms) {
      const uint64_t advance = p - last_report_p;
      const uint32_t timer_ms = ms - last_report_ms;
      // The timer's milliseconds are the process's divided by the threads.
      const double cpu_rate = (double)advance * 1000 / ((double)timer_ms * timer_threads);
      const uint64_t elapsed =
          elapsed_ms > last_report_elapsed_ms ? elapsed_ms - last_report_elapsed_ms : 1;
      const uint64_t rate = advance * 1000 / (timer_threads > 1 ? elapsed : timer_ms);
      report_progress(p, rate, cpu_rate);
      last_report_p = p;
      last_report_ms = ms;
      last_report_elapsed_ms = elapsed_ms;
    }
  }
  if (take_event(EVENT_SAVE)) write_checkpoint(p);
  if (take_event(EVENT_CLIENT)) {
    client_fraction_done(fraction_done(p));
    if (client_checkpoint_due()) write_checkpoint(p);
  }
  return true;
}
