/*
 * Produces the theme part of a workbook, which is the same text on each call because it takes no
 * input. The XML is kept as three constant pieces, for colours, fonts and formats, and theme_xml
 * joins them behind an XML declaration. The pieces are not well-formed by themselves: the theme
 * and themeElements elements open in the first and close in the last, so an edit to one has to
 * keep the nesting of the whole intact.
 */
#include "xlsx/write/parts.h"

namespace rowlark::xlsx_write {

namespace {

// The standard Office theme: theme colour and theme font references copied from other
// workbooks resolve against it. Index 10 of the colour scheme is the hyperlink colour.
constexpr const char* theme_head =
    R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office Theme">)"
    R"(<a:themeElements><a:clrScheme name="Office">)"
    R"(<a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>)"
    R"(<a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1>)"
    R"(<a:dk2><a:srgbClr val="44546A"/></a:dk2><a:lt2><a:srgbClr val="E7E6E6"/></a:lt2>)"
    R"(<a:accent1><a:srgbClr val="4472C4"/></a:accent1><a:accent2><a:srgbClr val="ED7D31"/></a:accent2>)"
    R"(<a:accent3><a:srgbClr val="A5A5A5"/></a:accent3><a:accent4><a:srgbClr val="FFC000"/></a:accent4>)"
    R"(<a:accent5><a:srgbClr val="5B9BD5"/></a:accent5><a:accent6><a:srgbClr val="70AD47"/></a:accent6>)"
    R"(<a:hlink><a:srgbClr val="0563C1"/></a:hlink><a:folHlink><a:srgbClr val="954F72"/></a:folHlink>)"
    R"(</a:clrScheme>)";

// The major font serves headings and the minor font body text; a cell font whose scheme is major
// or minor follows these entries. The script entries name the typeface to use for a given writing
// system. Some names are not ASCII, so the source has to be read and compiled as UTF-8 to agree
// with the encoding that theme_xml declares.
constexpr const char* theme_fonts =
    R"(<a:fontScheme name="Office"><a:majorFont>)"
    R"(<a:latin typeface="Calibri Light" panose="020F0302020204030204"/><a:ea typeface=""/><a:cs typeface=""/>)"
    R"(<a:font script="Jpan" typeface="游ゴシック Light"/><a:font script="Hang" typeface="맑은 고딕"/>)"
    R"(<a:font script="Hans" typeface="等线 Light"/><a:font script="Hant" typeface="新細明體"/>)"
    R"(<a:font script="Arab" typeface="Times New Roman"/><a:font script="Hebr" typeface="Times New Roman"/>)"
    R"(<a:font script="Thai" typeface="Tahoma"/>)"
    R"(</a:majorFont><a:minorFont>)"
    R"(<a:latin typeface="Calibri" panose="020F0502020204030204"/><a:ea typeface=""/><a:cs typeface=""/>)"
    R"(<a:font script="Jpan" typeface="游ゴシック"/><a:font script="Hang" typeface="맑은 고딕"/>)"
    R"(<a:font script="Hans" typeface="等线"/><a:font script="Hant" typeface="新細明體"/>)"
    R"(<a:font script="Arab" typeface="Arial"/><a:font script="Hebr" typeface="Arial"/>)"
    R"(<a:font script="Thai" typeface="Tahoma"/>)"
    R"(</a:minorFont></a:fontScheme>)";

// Each of the four lists, for fills, lines, effects and background fills, holds three entries, the
// least the schema accepts, and shapes pick one by position, so the order matters. phClr stands
// for the colour that the referring shape supplies. Percentages are in thousandths, so a pos of
// 50000 is 50%; angles are in 60000ths of a degree, so 5400000 is 90 degrees; widths are in EMU at
// 12700 to the point, so the three lines are 0.5, 1 and 1.5 points wide.
constexpr const char* theme_formats =
    R"(<a:fmtScheme name="Office"><a:fillStyleLst>)"
    R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)"
    R"(<a:gradFill rotWithShape="1"><a:gsLst>)"
    R"(<a:gs pos="0"><a:schemeClr val="phClr"><a:lumMod val="110000"/><a:satMod val="105000"/><a:tint val="67000"/></a:schemeClr></a:gs>)"
    R"(<a:gs pos="50000"><a:schemeClr val="phClr"><a:lumMod val="105000"/><a:satMod val="103000"/><a:tint val="73000"/></a:schemeClr></a:gs>)"
    R"(<a:gs pos="100000"><a:schemeClr val="phClr"><a:lumMod val="105000"/><a:satMod val="109000"/><a:tint val="81000"/></a:schemeClr></a:gs>)"
    R"(</a:gsLst><a:lin ang="5400000" scaled="0"/></a:gradFill>)"
    R"(<a:gradFill rotWithShape="1"><a:gsLst>)"
    R"(<a:gs pos="0"><a:schemeClr val="phClr"><a:satMod val="103000"/><a:lumMod val="102000"/><a:tint val="94000"/></a:schemeClr></a:gs>)"
    R"(<a:gs pos="50000"><a:schemeClr val="phClr"><a:satMod val="110000"/><a:lumMod val="100000"/><a:shade val="100000"/></a:schemeClr></a:gs>)"
    R"(<a:gs pos="100000"><a:schemeClr val="phClr"><a:lumMod val="99000"/><a:satMod val="120000"/><a:shade val="78000"/></a:schemeClr></a:gs>)"
    R"(</a:gsLst><a:lin ang="5400000" scaled="0"/></a:gradFill>)"
    R"(</a:fillStyleLst><a:lnStyleLst>)"
    R"(<a:ln w="6350" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/><a:miter lim="800000"/></a:ln>)"
    R"(<a:ln w="12700" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/><a:miter lim="800000"/></a:ln>)"
    R"(<a:ln w="19050" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/><a:miter lim="800000"/></a:ln>)"
    R"(</a:lnStyleLst><a:effectStyleLst>)"
    R"(<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>)"
    R"(<a:effectStyle><a:effectLst><a:outerShdw blurRad="57150" dist="19050" dir="5400000" algn="ctr" rotWithShape="0">)"
    R"(<a:srgbClr val="000000"><a:alpha val="63000"/></a:srgbClr></a:outerShdw></a:effectLst></a:effectStyle>)"
    R"(</a:effectStyleLst><a:bgFillStyleLst>)"
    R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)"
    R"(<a:solidFill><a:schemeClr val="phClr"><a:tint val="95000"/><a:satMod val="170000"/></a:schemeClr></a:solidFill>)"
    R"(<a:gradFill rotWithShape="1"><a:gsLst>)"
    R"(<a:gs pos="0"><a:schemeClr val="phClr"><a:tint val="93000"/><a:satMod val="150000"/><a:shade val="98000"/><a:lumMod val="102000"/></a:schemeClr></a:gs>)"
    R"(<a:gs pos="50000"><a:schemeClr val="phClr"><a:tint val="98000"/><a:satMod val="130000"/><a:shade val="90000"/><a:lumMod val="103000"/></a:schemeClr></a:gs>)"
    R"(<a:gs pos="100000"><a:schemeClr val="phClr"><a:shade val="63000"/><a:satMod val="120000"/></a:schemeClr></a:gs>)"
    R"(</a:gsLst><a:lin ang="5400000" scaled="0"/></a:gradFill>)"
    R"(</a:bgFillStyleLst></a:fmtScheme></a:themeElements>)"
    R"(<a:objectDefaults/><a:extraClrSchemeLst/></a:theme>)";

}  // namespace

std::string theme_xml() {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  // The order is fixed: the schema wants colours, then fonts, then formats inside themeElements,
  // and the last piece carries the closing tags for what the first one opened.
  out.append(theme_head).append(theme_fonts).append(theme_formats);
  return out;
}

}  // namespace rowlark::xlsx_write
