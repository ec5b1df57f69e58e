#include "xlsx/read/string_item.h"

#include "xlsx/read/values.h"

namespace rowlark {

void read_string_item(xml_pull& x, std::string& out) {
  out.clear();
  int d = x.depth();
  for (;;) {
    xml_pull::event e = x.next();
    if (e == xml_pull::event::end && x.depth() < d) break;
    if (e != xml_pull::event::start) continue;
    std::string_view name = x.name();
    if (name == "t")
      x.read_text(out);
    else if (name != "r")  // a run's own <t> comes next; rPr, rPh and phoneticPr are skipped
      x.skip();
  }
  decode_escapes(out);
}

}  // namespace rowlark
