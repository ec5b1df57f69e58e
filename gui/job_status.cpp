// The running job as the status line shows it: its progress on the window's ticks, Cancel, and
// the outcome with a link to the report.
#include "diag/dlog.h"
#include "gui/display_width.h"
#include "gui/main_window.h"
#include "gui/status_texts.h"

namespace rowlark {

void main_window::say_on_ui(const std::string& text) {
  tk::on_ui(kit_, [&] { say(text); });
}

// The comparison's threads only leave their progress in the slot; the ticks show the latest.
void main_window::start_progress() {
  progress_.take();
  say(status::running(progress{}));
  ui_.status->show_progress(std::nullopt);
  ui_.cancel->set_state(tk::state::normal);
  ui_.root->start_ticks(progress_interval, [this] { on_tick(); });
}

void main_window::end_progress() {
  ui_.root->stop_ticks();
  ui_.status->hide_progress();
  ui_.cancel->set_state(tk::state::normal);
}

// Once Cancel was clicked, the line says so until the job ends.
void main_window::on_tick() {
  if (!job_running_ || stop_.stop_requested()) return;
  std::optional<progress> p = progress_.take();
  if (!p) return;
  say(status::running(*p));
  ui_.status->show_progress(status::bar(*p));
}

void main_window::on_cancel() {
  if (!job_running_ || stop_.stop_requested()) return;
  stop_.request_stop();
  dlog("-, cancel asked");
  ui_.cancel->set_state(tk::state::disabled);
  say(status::cancelling());
}

void main_window::show_outcome(const comparison_outcome& out) {
  end_progress();
  switch (out.kind) {
    case outcome_kind::saved:
      last_report_ = out.report_path;
      say_with_link(status::saved(out), out.report_path);
      break;
    case outcome_kind::failed:
      say(status::failed(out));
      break;
    case outcome_kind::cancelled:
      say(status::cancelled());
      break;
  }
}

void main_window::show_run_error(const std::string& what) {
  end_progress();
  say(status::run_error(what));
}

void main_window::on_open_report(const std::string& path) {
  if (kit_.open_with_default_app(path)) return;
  dlog("e, report could not be opened, " + path);
  say_with_link(status::report_not_opened(), path);
}

void main_window::say_with_link(const std::string& text, const std::string& path) {
  int room = status::line_width - str_width(text);
  ui_.status->set_text_with_link(text, status::shorten_path(path, room), path);
  show_whole_in_tooltip(text + path);
}

}  // namespace rowlark
