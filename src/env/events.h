// Events: signals and CPU-time deadlines reach the prime loop as flags, which
// it acts on at a safe point, before handing over the next prime.
#pragma once
#include <signal.h>

#include <atomic>
#include <cstdint>

enum {
  EVENT_START = 0,
  EVENT_TERMINATE = 1,
  EVENT_INTERRUPT = 2,
  EVENT_HANGUP = 3,
  EVENT_REPORT = 4,
  EVENT_SAVE = 5,
  EVENT_RESTART_TIMERS = 6,
  EVENT_REPORT_SOON = 7,
  EVENT_CLIENT = 8,
  EVENT_STOP_RATE = 9,
  EVENT_LIMIT = 10
};

// CPU seconds between progress lines, and between checkpoints: often enough
// to see the run move and to lose little work, rarely enough to cost nothing.
constexpr uint32_t REPORT_PERIOD_S = 60;
constexpr uint32_t SAVE_PERIOD_S = 300;

// Set at program start (with EVENT_START), by notify_event and by the
// signal handler; tested by the prime loop before every prime.
extern std::atomic<bool> events_pending;
// Set by handle_events when the range ends before pmax, the stop report and
// checkpoint written (the stop rate was passed); cleared by the sieve driver
// at the start of a range. The loops end at once.
extern std::atomic<bool> range_ended;

// Timer state, set by init_timers and advanced by poll_timers and
// handle_events: the prime, the timer millisecond and the elapsed
// millisecond of the last progress line, and the timer seconds at which the
// next progress line and checkpoint are due.
extern uint64_t last_report_p;
extern uint32_t last_report_ms;
extern uint64_t last_report_elapsed_ms;
extern uint32_t next_report_s, next_save_s;
// CPU second of the last exchange with a volunteer-computing client (fraction
// done, checkpoint asked for); only a client build raises EVENT_CLIENT.
extern uint32_t last_client_s;

// The signals that stop a range (SIGINT, SIGTERM, SIGHUP), added to set:
// the handler takes them, and only the main flow may.
void add_stop_signals(sigset_t *set);

// The timers run on the process's CPU time divided by the number of worker
// threads (1 until set): with N workers the periods pass at the pace of
// one. The progress line's speed is per CPU second with one thread; with
// N it is per second of elapsed time, beside the whole process's speed per
// CPU second.
void set_timer_threads(uint32_t threads);
// Process CPU milliseconds and whole seconds divided by that number; the
// milliseconds wrap after 49.7 days, and their users only take differences.
uint32_t timer_millis();
uint32_t timer_seconds();

// Outside a range (while -n writes a new sieve file) the stop signals set
// their flags as well, and the work looks at them itself.
void catch_stop_signals();
// The first stop signal received, 0 while none has come.
int stop_signal_received();
// Ends the process by that signal's default action, as if it had not been
// caught.
[[noreturn]] void end_by_stop_signal();

// Safe in a signal handler.
void notify_event(int event);
bool take_event(int event);
void init_timers(uint64_t p);
// Once per chunk of primes: raises the report and save events when due,
// and the stop-rate check with --stop-rate.
void poll_timers();
// p: the prime about to be tested, every prime below it committed. May end
// the process on a signal; false when the range ends before p.
bool handle_events(uint64_t p);
