#include "cli_signals.h"

#include "os/stop.h"
#include "xlsx/write/replacing_file.h"

namespace rowlark::cli {

namespace {

void remove_partial_files() noexcept {
  // No save that starts from here on leaves a file behind either.
  end_replacing_temporaries();
}

}  // namespace

void remove_partial_files_on_signals() {
  os::on_stop(remove_partial_files);
}

}  // namespace rowlark::cli
