#pragma once

#include <QString>

// Transliterates Cyrillic letters to Latin ones ("Щука Ёж" -> "Wuka JOzh");
// every other character passes through unchanged.
QString createValidWebFileName(const QString &str);
