/*
 * Holds fixed interface texts as pairs, Estonian first and English second, so swapping the halves
 * of a pair would show the wrong language. Some are patterns whose numbered markers take values at
 * run time; both halves need the same markers, because QString::arg has nowhere to put a value
 * once its marker is gone. The constants are inline, so source files that include them share one
 * object per text. The literals contain letters such as õ and curly quotes, so the encoding the
 * compiler reads must match the saved one.
 */
#pragma once

// The book screen's texts, shared by its model, its rows and the screen itself.

#include "l10n/app_localizations.h"

#include <QString>

namespace kelvora::book_texts {

inline const TextPair title { QStringLiteral("Praktikapäevik"), QStringLiteral("Record book") };
inline const TextPair select { QStringLiteral("Vali"), QStringLiteral("Select") };
inline const TextPair cancel { QStringLiteral("Tühista"), QStringLiteral("Cancel") };
inline const TextPair onlyCompleted { QStringLiteral("Ainult tehtud, allkirjastamata"),
                                      QStringLiteral("Only completed, not signed") };
// The English text is two adjacent literals that the compiler joins, so the space that ends the
// first one keeps "the" and "muster" apart.
inline const TextPair famFirst {
    QStringLiteral("Lõpeta esmalt laevaga tutvumine: seni saab allkirjastada ainult laevaga tutvumist ja häirekohti."),
    QStringLiteral("Complete the familiarisation on this ship first: until then only the familiarisation and the "
                   "muster stations can be signed.")
};
inline const TextPair signCount { QStringLiteral("Allkirjasta (%1)"), QStringLiteral("Sign (%1)") };
inline const TextPair noTasks { QStringLiteral("Selles raamatus pole ülesandeid."),
                                QStringLiteral("No tasks in this book.") };
inline const TextPair printout { QStringLiteral("Praktikapäeviku väljatrükk"), QStringLiteral("Record book printout") };
// The number is written into both halves instead of passed in, so a different limit means editing
// both texts.
inline const TextPair tickLimit { QStringLiteral("Korraga kuni 100."), QStringLiteral("At most 100 at a time.") };
inline const TextPair chipSigned { QStringLiteral("allkirjastatud"), QStringLiteral("signed") };
inline const TextPair chipAlso { QStringLiteral("ka allkirjastatud"), QStringLiteral("also signed") };
inline const TextPair chipCorrected { QStringLiteral("parandatud"), QStringLiteral("corrected") };
inline const TextPair chipNotSigned { QStringLiteral("allkirjastamata"), QStringLiteral("not signed") };
inline const TextPair tasksTitle { QStringLiteral("Ülesanded"), QStringLiteral("Tasks") };
// Both halves quote the wording of chipAlso, so a change to that chip's text has to be repeated
// here. With 2 for the marker the English reads "2 already signed – will be kept as also signed".
inline const TextPair alreadySigned { QStringLiteral("%1 on juba allkirjastatud – jääb alles kui „ka allkirjastatud“"),
                                      QStringLiteral("%1 already signed – will be kept as also signed") };
// Separate from noTasks and noRows: this one is for data that could not be read, not for data that
// was read and is empty.
inline const TextPair cannotShow { QStringLiteral("Seda praktikapäeviku osa ei saa näidata."),
                                   QStringLiteral("This part of the record book cannot be shown.") };

inline const TextPair familiarisation { QStringLiteral("Laevaga tutvumine"), QStringLiteral("Familiarisation") };
inline const TextPair famDone { QStringLiteral("Selle reisi laeval tehtud – vaatamiseks puuduta"),
                                QStringLiteral("Complete on this voyage's ship – tap to see") };
inline const TextPair musterList { QStringLiteral("Häirekorraldus"), QStringLiteral("Muster list") };
inline const TextPair otherChapters { QStringLiteral("Muud peatükid"), QStringLiteral("Other chapters") };
inline const TextPair noRows { QStringLiteral("Ridu pole."), QStringLiteral("No rows.") };
// The signed count comes first and the total second: 3 and 8 give "3 / 8 signed".
inline const TextPair sectionSigned { QStringLiteral("%1 / %2 allkirjastatud"), QStringLiteral("%1 / %2 signed") };
inline const TextPair famTitle { QStringLiteral("Laevaga tutvumise punktid"), QStringLiteral("Familiarisation items") };
inline const TextPair boatStation { QStringLiteral("Kogunemiskoht paadihäire korral"),
                                    QStringLiteral("Boat muster station") };
inline const TextPair fireStation { QStringLiteral("Kogunemiskoht tulekahju korral"),
                                    QStringLiteral("Fire muster station") };
// One message serves both fields, so it reads the same whether the boat station, the fire station
// or both are empty.
inline const TextPair musterError { QStringLiteral("Täida mõlemad kogunemiskohad."),
                                    QStringLiteral("Fill in both muster stations.") };
inline const TextPair musterSign { QStringLiteral("Allkirjasta kogunemiskohad"), QStringLiteral("Sign muster stations") };
inline const TextPair musterTitle { QStringLiteral("Kogunemiskohad"), QStringLiteral("Muster stations") };
inline const TextPair summaryService { QStringLiteral("Teenistus"), QStringLiteral("Service") };
inline const TextPair summaryRows { QStringLiteral("Read"), QStringLiteral("Rows") };
inline const TextPair summaryAssessments { QStringLiteral("Hindamised"), QStringLiteral("Assessments") };
inline const TextPair summaryMonthly { QStringLiteral("Kuuaruanded"), QStringLiteral("Monthly reports") };
inline const TextPair summaryFeedback { QStringLiteral("Tagasiside"), QStringLiteral("Feedback") };
// The first marker takes a name, the other two take counts: "Service", 5 and 3 give "Service: 5
// rows, 3 signed or confirmed".
inline const TextPair summaryLine { QStringLiteral("%1: %2 rida, %3 allkirjastatud või kinnitatud"),
                                    QStringLiteral("%1: %2 rows, %3 signed or confirmed") };
// Only the English half differs from summaryLine, with "row" for a count of one; Estonian "rida"
// has the same form after 1 and after larger numbers.
inline const TextPair summaryLineOne { QStringLiteral("%1: %2 rida, %3 allkirjastatud või kinnitatud"),
                                       QStringLiteral("%1: %2 row, %3 signed or confirmed") };

} // namespace kelvora::book_texts
