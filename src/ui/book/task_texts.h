/*
 * The table pairs each text of the task screen in Estonian, first, with the same text in English,
 * second; a caller picks one through the language in force. The entries are inline constants, so
 * every source file that includes the table shares one object per text. Where a text has a %1,
 * both languages carry it, and the caller must fill it with QString::arg after picking the
 * language.
 */
#pragma once

// The texts of the task screen, in one table.

#include "l10n/app_localizations.h"
#include "l10n/shared_texts.h"

namespace kelvora::task_texts {

// With the task number 3.2 the English text becomes "Task 3.2".
inline const TextPair title { QStringLiteral("Ülesanne %1"), QStringLiteral("Task %1") };
inline const TextPair noContent {
    QStringLiteral("Õppematerjal pole alla laaditud – ühenda seade korraks internetiga ja sünkrooni"),
    QStringLiteral("Learning material not downloaded – sync once online")
};
// These three are the labels for the task types that taskTypeLabel knows; a further type needs a
// text here and a case there.
inline const TextPair practical { QStringLiteral("Praktiline ülesanne"), QStringLiteral("Practical task") };
inline const TextPair knowledge { QStringLiteral("Teadmised"), QStringLiteral("Knowledge") };
inline const TextPair both { QStringLiteral("Praktika + teadmised"), QStringLiteral("Practical + knowledge") };
// Adjacent literals inside one QStringLiteral join into one string, so the space that ends the
// first piece is what keeps two words apart.
inline const TextPair practice {
    QStringLiteral("Vaja on päris praktikat pardal: kadett teeb selle ülesande koos ohvitseriga. Allkirjasta alles "
                   "pärast seda, kui see on tehtud."),
    QStringLiteral("Real practice aboard is required: the cadet performs this task with the officer. Sign it off "
                   "only after it has been done.")
};
inline const TextPair instructions { QStringLiteral("Juhend"), QStringLiteral("Instructions") };
inline const TextPair noInstructions { QStringLiteral("Juhendit veel pole."), QStringLiteral("No instructions yet.") };
inline const TextPair onVessel { QStringLiteral("Laeval %1"), QStringLiteral("On %1") };
// It starts in lower case because it stands as a line under a title, not as a sentence of its own.
inline const TextPair needsInternet { QStringLiteral("vajab internetiühendust"), QStringLiteral("needs internet") };
inline const TextPair test { QStringLiteral("Test"), QStringLiteral("Test") };
inline const TextPair shipTest { QStringLiteral("Laevatest · %1"), QStringLiteral("Ship test · %1") };
inline const TextPair passed { QStringLiteral("Sooritatud"), QStringLiteral("Passed") };
inline const TextPair notPassedYet { QStringLiteral("Veel sooritamata"), QStringLiteral("Not passed yet") };
inline const TextPair startTest { QStringLiteral("Alusta testi"), QStringLiteral("Start the test") };
inline const TextPair colreg { QStringLiteral("COLREG: %1"), QStringLiteral("COLREG: %1") };
// QString::arg replaces only a percent sign followed by a digit, so the sign after 80 stays as it
// is.
inline const TextPair colregPractice {
    QStringLiteral("Harjuta veebis: ühes lõpetatud voorus on vaja vähemalt 80 %."),
    QStringLiteral("Practise on the website: at least 80 % in one finished round.")
};
inline const TextPair colregClosed { QStringLiteral("Kadettidele veel avamata"), QStringLiteral("Not open to cadets yet") };
inline const TextPair attempts { QStringLiteral("Selles seadmes tehtud testid"), QStringLiteral("Tests on this device") };
inline const TextPair notPassed { QStringLiteral("Sooritamata"), QStringLiteral("Not passed") };
inline const TextPair refused { QStringLiteral("serveri hinnangul sooritamata"),
                                QStringLiteral("server's result: not passed") };
inline const TextPair done { QStringLiteral("Tehtud"), QStringLiteral("Done") };
inline const TextPair doneText {
    QStringLiteral("Sellel ülesandel pole testi: märgi see tehtuks, kui oled selle teinud – allkirjastaja näeb seda."),
    QStringLiteral("This task has no test: mark it done when you have done it, so the officer who signs sees it.")
};
inline const TextPair markDone { QStringLiteral("Märgi tehtuks"), QStringLiteral("Mark as done") };
inline const TextPair unmarkDone { QStringLiteral("Võta tehtuks märkimine tagasi"),
                                   QStringLiteral("Take the done mark back") };
inline const TextPair pictureMissing { QStringLiteral("Pilt pole veel alla laaditud"),
                                       QStringLiteral("Picture not downloaded yet") };
} // namespace kelvora::task_texts
