#include "toolkit/qt/qt_font.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace rowlark::tk {

namespace {

// A Japanese face first, then a sans-serif (Gothic) one, and a proportional one over a
// monospaced one: the window's other texts are in a proportional sans-serif font.
int fitness(const QString& family) {
  int score = 0;
  if (family.contains("JP") || family.contains("Japanese")) score += 4;
  if (family.contains("Sans") || family.contains("Gothic")) score += 2;
  if (!family.contains("Mono")) score += 1;
  return score;
}

}  // namespace

void cover_japanese() {
  QFont font = QApplication::font();
  QString actual = QFontInfo(font).family();
  if (QFontDatabase::writingSystems(actual).contains(QFontDatabase::Japanese)) return;
  QStringList families = QFontDatabase::families(QFontDatabase::Japanese);
  if (families.isEmpty()) return;
  QString best = families.front();
  for (const QString& f : families)
    if (fitness(f) > fitness(best)) best = f;
  font.setFamilies({best});
  QApplication::setFont(font);
}

}  // namespace rowlark::tk
