#pragma once
// Qt's own texts (the file dialogs, the buttons of the message boxes) in the
// user's language, as the system's own dialogs would speak it. The window's
// texts are its own and stay as they are.

class QCoreApplication;
class QLocale;

namespace quorvane {

// Installs Qt's translations for locale into the application, when the
// system has them. True when they were found.
bool LoadQtTranslations(QCoreApplication& application, const QLocale& locale);

} // namespace quorvane
