#pragma once

class QCoreApplication;
class QTranslator;

namespace zakaz
{

// Loads Qt's own Russian texts (qtbase_ru from Qt's translations directory: buttons
// of message boxes, the file dialog, the input dialog; "OK" written in Cyrillic)
// into app and returns the translator, a child of app. Null when the file is not
// there; Qt's texts then stay in English.
QTranslator *installQtTranslation(QCoreApplication &app);

} // namespace zakaz
