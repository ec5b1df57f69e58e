#include "xlsx/write/zip_writer.h"

#include "xlsx/model/xlsx_error.h"
#include "xlsx/write/replacing_file.h"

namespace rowlark {

namespace {

// Whether a part of `size` bytes could reach the Zip64 limit once deflated: deflate grows what
// it cannot shrink by a few bytes in every thousand, and each block adds a few more.
bool may_need_zip64(std::uint64_t size, const zip_records::limits& lim) {
  return size + size / 8 + 1024 >= lim.zip64_from;
}

void run_source(part_source& source, block_deflater& deflater) {
  source.restart();
  std::string piece;
  for (bool more = true; more;) {
    piece.clear();
    more = source.next(piece);
    deflater.feed(piece);
  }
}

}  // namespace

zip_writer::zip_writer(const std::filesystem::path& file, int deflate_level)
    : zip_writer(file, options{{deflate_level}, {}, {}}) {}

zip_writer::zip_writer(const std::filesystem::path& file, const options& opt)
    : file_(file),
      opt_(opt),
      stamp_(zip_records::dos_stamp_of(opt.mtime.value_or(std::time(nullptr)))) {}

void zip_writer::check_name(const std::string& name) {
  if (name.empty() || name.size() > 0xFFFF)
    throw xlsx_error(file_.string() + ": a zip entry name must have 1 to 65,535 bytes");
  if (!names_.insert(name).second)
    throw xlsx_error(file_.string() + ": two zip entries named " + name);
}

void zip_writer::add(const std::string& name, std::string content) {
  check_name(name);
  pending_.push_back({name, std::move(content), nullptr});
}

void zip_writer::add(const std::string& name, std::unique_ptr<part_source> source) {
  check_name(name);
  pending_.push_back({name, {}, std::move(source)});
}

// The local header goes out first with the sizes unknown, and again over itself once the data
// is written: each part runs once, and no data descriptor is needed.
zip_records::entry zip_writer::write_part(replacing_file& out, block_deflater& deflater,
                                          pending& p) {
  const zip_records::limits& lim = opt_.limits;
  zip_records::entry e;
  e.name = p.name;
  e.deflated = opt_.deflate.level > 0;
  e.level = opt_.deflate.level;
  e.stamp = stamp_;
  e.offset = out.size();
  e.room_for_zip64 = p.source || may_need_zip64(p.content.size(), lim);
  out.write(zip_records::local_header(e, lim));
  deflater.begin([&out](std::string_view bytes) { out.write(bytes); });
  if (p.source)
    run_source(*p.source, deflater);
  else
    deflater.feed(p.content);
  block_deflater::totals t = deflater.end();
  e.crc = t.crc;
  e.size = t.size;
  e.compressed = t.compressed;
  out.write_at(e.offset, zip_records::local_header(e, lim));
  p = pending{};  // what the part held is no longer needed
  return e;
}

std::filesystem::path zip_writer::finish() {
  // The parts are spent by the first call, whole or in part.
  if (finished_) throw xlsx_error(file_.string() + ": the archive was written already");
  finished_ = true;
  replacing_file out(file_, opt_.naming);
  block_deflater deflater(opt_.deflate);
  std::vector<zip_records::entry> written;
  written.reserve(pending_.size());
  try {
    for (pending& p : pending_) written.push_back(write_part(out, deflater, p));
  } catch (const deflate_error& e) {
    throw xlsx_error("cannot write " + file_.string() + ": " + e.what());
  }
  std::uint64_t directory = out.size();
  std::string records;
  for (const zip_records::entry& e : written)
    records += zip_records::central_header(e, opt_.limits);
  out.write(records);
  out.write(zip_records::end_records(written.size(), directory, records.size(), opt_.limits));
  std::filesystem::path saved = out.commit();
  pending_.clear();
  return saved;
}

}  // namespace rowlark
