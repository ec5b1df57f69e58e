#include "xlsx/write/writer.h"

#include <functional>
#include <new>
#include <optional>
#include <utility>

#include "xlsx/model/xlsx_error.h"
#include "xlsx/write/parts.h"

namespace rowlark {

namespace xlsx_write {

namespace {

// Passes a streamed part through, telling the caller's hook when it starts and counting bytes.
class observed_source : public part_source {
 public:
  observed_source(std::unique_ptr<part_source> inner, std::string name, const options& opt,
                  std::uint64_t* bytes)
      : inner_(std::move(inner)), name_(std::move(name)), opt_(opt), bytes_(bytes) {}

  void restart() override {
    if (opt_.on_part) opt_.on_part(name_);
    inner_->restart();
    counted_ = 0;
  }
  bool next(std::string& out) override {
    std::size_t before = out.size();
    bool more = inner_->next(out);
    counted_ += out.size() - before;
    if (!more && bytes_) *bytes_ = std::max(*bytes_, counted_);
    return more;
  }

 private:
  std::unique_ptr<part_source> inner_;
  std::string name_;
  const options& opt_;
  std::uint64_t* bytes_;
  std::uint64_t counted_ = 0;
};

// Runs `first` once, when the part starts, before the part itself.
class preceded_source : public part_source {
 public:
  preceded_source(std::unique_ptr<part_source> inner, std::function<void()> first)
      : inner_(std::move(inner)), first_(std::move(first)) {}
  void restart() override {
    if (first_) std::exchange(first_, nullptr)();
    inner_->restart();
  }
  bool next(std::string& out) override { return inner_->next(out); }

 private:
  std::unique_ptr<part_source> inner_;
  std::function<void()> first_;
};

// A part made when its turn comes: the styles of streamed rows are known only then.
class late_source : public part_source {
 public:
  explicit late_source(std::function<std::string()> make) : make_(std::move(make)) {}
  void restart() override { done_ = false; }
  bool next(std::string& out) override {
    if (!done_) out += make_();
    done_ = true;
    return false;
  }

 private:
  std::function<std::string()> make_;
  bool done_ = false;
};

}  // namespace

std::filesystem::path write(const workbook& wb, const std::filesystem::path& path,
                            const options& opt, stats* out) {
  write_plan plan = make_plan(wb, opt.shared_strings, opt.streaming);
  // The caller of a streamed save hands its workbook as writable: rows bring their styles.
  if (opt.streaming) plan.writable = const_cast<workbook*>(&wb);
  // A budget that no part uses starts no thread.
  std::optional<executor> own_threads;
  plan.threads = opt.threads ? opt.threads : &own_threads.emplace(default_thread_budget());
  zip_writer::options zo;
  zo.deflate.level = opt.deflate_level;
  zo.deflate.threads = plan.threads;
  if (opt.streaming && opt.streaming->first_free_name) zo.naming = save_naming::first_free;
  zip_writer zip(path, zo);
  auto streamed = [&](const std::string& name, std::unique_ptr<part_source> src,
                      std::uint64_t* bytes) {
    zip.add(name, std::make_unique<observed_source>(std::move(src), name, opt, bytes));
  };
  zip.add("[Content_Types].xml", content_types_xml(plan));
  zip.add("_rels/.rels", package_rels_xml());
  zip.add("docProps/app.xml", app_xml(plan));
  zip.add("docProps/core.xml", core_xml(plan));
  zip.add("xl/workbook.xml", workbook_xml(plan));
  zip.add("xl/_rels/workbook.xml.rels", workbook_rels_xml(plan));
  zip.add("xl/theme/theme1.xml", theme_xml());
  if (!opt.streaming) zip.add("xl/styles.xml", plan.styles->xml());
  if (plan.strings) streamed("xl/sharedStrings.xml", plan.strings->part(), nullptr);
  std::vector<std::uint64_t> sheet_bytes(plan.sheets.size());
  // Streamed sheets first; then, once the caller has settled what they found, the others; then
  // the styles, which the streamed rows added to.
  std::function<void()> settle = opt.streaming ? opt.streaming->before_other_sheets : nullptr;
  auto add_sheet = [&](std::size_t i) {
    const sheet_plan& sp = plan.sheets[i];
    std::string n = std::to_string(sp.number);
    std::unique_ptr<part_source> src = sheet_part(plan, sp);
    if (!sp.stream && settle) src = std::make_unique<preceded_source>(std::move(src), settle);
    if (!sp.stream) settle = nullptr;
    streamed("xl/worksheets/sheet" + n + ".xml", std::move(src), &sheet_bytes[i]);
    if (!sp.link_targets.empty() || !sp.tables.empty())
      zip.add("xl/worksheets/_rels/sheet" + n + ".xml.rels", sheet_rels_xml(sp));
    for (const table_plan& t : sp.tables)
      zip.add("xl/tables/table" + std::to_string(t.id) + ".xml", table_xml(t));
  };
  for (std::size_t i = 0; i < plan.sheets.size(); ++i)
    if (plan.sheets[i].stream) add_sheet(i);
  for (std::size_t i = 0; i < plan.sheets.size(); ++i)
    if (!plan.sheets[i].stream) add_sheet(i);
  if (opt.streaming) {
    std::unique_ptr<part_source> styles =
        std::make_unique<late_source>([&plan] { return plan.styles->xml(); });
    if (settle) styles = std::make_unique<preceded_source>(std::move(styles), settle);
    streamed("xl/styles.xml", std::move(styles), nullptr);
  }
  std::filesystem::path saved = zip.finish();
  if (out) {
    out->sheet_xml_bytes = 0;
    for (std::uint64_t b : sheet_bytes) out->sheet_xml_bytes += b;
  }
  return saved;
}

}  // namespace xlsx_write

namespace {

// A save that `keep_going` may stop before any part, its failures named after the file.
std::filesystem::path save(const workbook& wb, const std::filesystem::path& path,
                           xlsx_write::options opt, const std::function<bool()>& keep_going) {
  if (keep_going)
    opt.on_part = [&](const std::string&) {
      if (!keep_going()) throw write_stopped();
    };
  try {
    return xlsx_write::write(wb, path, opt);
  } catch (const write_stopped&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;  // the caller knows what else was under way (rows made as they are written)
  } catch (const std::exception& e) {
    throw xlsx_error("cannot save " + path.string() + ": " + e.what());
  }
}

}  // namespace

std::filesystem::path write_xlsx(workbook& wb, const std::filesystem::path& path,
                                 const streamed_save& streamed) {
  xlsx_write::options opt;
  opt.streaming = &streamed;
  opt.threads = streamed.threads;
  return save(wb, path, opt, streamed.keep_going);
}

void write_xlsx(const workbook& wb, const std::filesystem::path& path,
                const std::function<bool()>& keep_going) {
  save(wb, path, xlsx_write::options{}, keep_going);
}

}  // namespace rowlark
