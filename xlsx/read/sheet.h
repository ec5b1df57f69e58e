// A worksheet part, streamed into the model: cell values and styles, column widths, the default
// column width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xlsx/model/workbook.h"
#include "xlsx/read/row_pieces.h"
#include "xlsx/read/sheet_rows.h"
#include "xlsx/read/xml_pull.h"
#include "xlsx/read/zip_input.h"

namespace rowlark {

// Reads a large part's rows on as many threads as the machine has.
void read_worksheet(zip_input& zip, const std::string& part, const sheet_context& ctx,
                    worksheet& ws);
// The same from a source of the part's XML, its rows read as `plan` says; `part_size` (its
// inflated bytes, when known) bounds what a stated extent may reserve. `where` names the file
// and part in messages. Returns the offset up to which rows were read in pieces (0: none were).
std::uint64_t read_worksheet_stream(const xml_pull::source& source, const std::string& where,
                                    std::uint64_t part_size, const sheet_context& ctx,
                                    worksheet& ws, const piece_plan& plan);
// The same over a parser of the part's XML, on one thread.
void read_worksheet_xml(xml_pull& x, std::uint64_t part_size, const sheet_context& ctx,
                        worksheet& ws);

}  // namespace rowlark
