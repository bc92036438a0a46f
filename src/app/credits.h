#pragma once
// The author's credit line and pages, shown in the panel at the bottom of the window.

#include <QString>

namespace quorvane {

inline const QString kCreditLine = QStringLiteral("制作：VELDMARK");
inline const QString kForumProfileUrl = QStringLiteral("https://forum.veldmark.example/u/veldmark");
inline const QString kHomePageUrl = QStringLiteral("https://veldmark.example/quorvane");
inline const QString kHomePageText = QStringLiteral("veldmark.example/quorvane");

} // namespace quorvane
