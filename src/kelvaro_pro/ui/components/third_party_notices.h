#pragma once
// The components the programs are built on, each with its copyright notice
// and the full texts of its licences, compiled in as Qt resources (the same
// files the package installs beside its own copyright file).

#include <QString>
#include <QStringList>

#include <vector>

namespace kelvaro_pro::ui {

struct ThirdPartyNotice {
  // Its notice: the resource ":/kelvaro_pro/licenses/<id>.txt".
  QString id;
  // As the Credits window lists it ("FFmpeg").
  QString name;
  // The licences in short ("LGPL-2.1+ / GPL-2+").
  QString licence;
  // The full licence texts shown after the notice, by file name ("GPL-2.txt"); empty when the
  // notice holds its (short) licence itself.
  QStringList licence_texts;
  // The shared libraries that are this component, by the start of their file names
  // ("libavcodec"); empty for what is compiled in or used as a file.
  QStringList libraries;
};

// Every component, in the order the Credits window lists them.
const std::vector<ThirdPartyNotice>& third_party_notices();

// The notice followed by its full licence texts. Throws std::runtime_error naming the resource
// when one is missing.
QString notice_text(const ThirdPartyNotice& notice);

// The component whose libraries include this file name ("libavcodec.so.59"), or null.
const ThirdPartyNotice* notice_for_library(const QString& file_name);

}  // namespace kelvaro_pro::ui
