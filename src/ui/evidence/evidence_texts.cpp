/*
 * Turns evidence items and refusal codes into the Estonian or English text shown for them. The
 * functions keep no state: each picks a TextPair by the localizations passed in, so a caller that
 * must follow a change of language has to ask again. Two kinds of refusal stay apart: refusalText
 * explains an item already in the list through evidenceStateText, while refusedText explains a
 * picked file that was not taken.
 */
#include "ui/evidence/evidence_texts.h"

#include "l10n/app_localizations.h"
#include "ui/day.h"

#include <QDateTime>
#include <QStringList>

namespace kelvora {

namespace {

// In each pair the Estonian text comes first and the English second; swapping them compiles but
// shows the wrong language.
const TextPair kWaiting { QStringLiteral("selles seadmes – ootab saatmist"),
                          QStringLiteral("on this device – waiting") };
const TextPair kWaitingWifi { QStringLiteral("selles seadmes – ootab Wi-Fi-t"),
                              QStringLiteral("on this device – waits for Wi-Fi") };
const TextPair kSent { QStringLiteral("saadetud"), QStringLiteral("sent") };
const TextPair kTaskSigned { QStringLiteral("Ülesanne on allkirjastatud: selle tõendeid ei saa enam muuta."),
                             QStringLiteral("The task is signed: its evidence can no longer be changed.") };
const TextPair kBookSubmitted { QStringLiteral("Praktikapäevik on esitatud: tõendeid ei saa muuta."),
                                QStringLiteral("The record book is submitted: evidence cannot be changed.") };
const TextPair kNotSaved { QStringLiteral("Praktikapäevikusse ei salvestatud. Eemalda see."),
                           QStringLiteral("Not saved in the record book. Remove it.") };
const TextPair kAwaitingFile { QStringLiteral("fail on veel teel"), QStringLiteral("the file is still on its way") };
const TextPair kWebVideo { QStringLiteral("Video – vaata veebis"), QStringLiteral("Video – open on the web") };
// Unlike kNotSaved, which asks for the item to be removed, this text says that removal is no
// longer possible.
const TextPair kUnsendable {
    QStringLiteral("Seda fotot või videot ei õnnestunud saata ja seda ei saa enam eemaldada. "
                   "Faili praktikapäevikus ei ole."),
    QStringLiteral("This photo or video could not be sent and can no longer be removed. "
                   "The file is not in the record book.")
};

// The 30 seconds here and the 8 MB below are plain text, not read from a limit, so a changed limit
// needs both languages edited.
const TextPair kTooLong { QStringLiteral("Video on pikem kui 30 sekundit."),
                          QStringLiteral("The video is longer than 30 seconds.") };
const TextPair kVideoTooBig { QStringLiteral("Video on suurem kui 8 MB."),
                              QStringLiteral("The video is larger than 8 MB.") };
const TextPair kPhotoTooBig { QStringLiteral("Foto on liiga suur."), QStringLiteral("The photo is too large.") };
const TextPair kCodec { QStringLiteral("Video peab olema H.264 MP4."),
                        QStringLiteral("The video must be an H.264 MP4.") };
const TextPair kFormat { QStringLiteral("Lisada saab ainult JPEG- või PNG-fotosid ja MP4-videoid."),
                         QStringLiteral("Only JPEG or PNG photos and MP4 videos can be added.") };

QString refusalText(const AppLocalizations &l10n, const std::optional<std::string> &refusal)
{
    // An empty optional equals no string, so an item refused without a code falls through to the
    // "not saved" text, as an unknown code does.
    if (refusal == "evidence_locked")
        return kTaskSigned.in(l10n);
    if (refusal == "book_locked")
        return kBookSubmitted.in(l10n);
    return kNotSaved.in(l10n);
}

QString count(const AppLocalizations &l10n, std::size_t n, const TextPair &one, const TextPair &many)
{
    // The singular text carries its own "1"; only the plural has a %1 to fill. A count of 0 would
    // take the plural, but evidenceSummaryText leaves zero counts out.
    return n == 1 ? one.in(l10n) : many.in(l10n).arg(n);
}

} // namespace

QString evidenceStateText(const AppLocalizations &l10n, const EvidenceItem &item)
{
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added state.
    switch (item.state) {
    case EvidenceState::waiting:
        return kWaiting.in(l10n);
    case EvidenceState::waitingWifi:
        return kWaitingWifi.in(l10n);
    case EvidenceState::sent:
        return kSent.in(l10n);
    case EvidenceState::refused:
        return refusalText(l10n, item.refusal);
    case EvidenceState::awaitingFile:
        return kAwaitingFile.in(l10n);
    case EvidenceState::webVideo:
        return kWebVideo.in(l10n);
    case EvidenceState::unsendable:
        return kUnsendable.in(l10n);
    }
    // Reached only by a value outside the cases above; evidenceDayAndState drops the empty text.
    return {};
}

QString refusedText(const AppLocalizations &l10n, std::string_view code)
{
    if (code == "too_long")
        return kTooLong.in(l10n);
    if (code == "video_too_big")
        return kVideoTooBig.in(l10n);
    if (code == "photo_too_big")
        return kPhotoTooBig.in(l10n);
    if (code == "codec")
        return kCodec.in(l10n);
    return kFormat.in(l10n);
}

QString evidenceDay(const EvidenceItem &item)
{
    const QString text = QString::fromStdString(item.takenAt).trimmed();
    // A bare day is tried first because it has no time zone to convert. A full moment can change
    // its day: 22:30 UTC on 3 May is already 4 May at UTC+3.
    if (const std::optional<QDate> day = parseDay(QStringView(text)))
        return QString::fromStdString(ymd(*day));
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        return {};
    return QString::fromStdString(ymd(at));
}

QString evidenceDayAndState(const AppLocalizations &l10n, const EvidenceItem &item)
{
    QStringList parts { evidenceDay(item), evidenceStateText(l10n, item) };
    // Without this, an item with no readable day would start with a stray separator; now only its
    // state text is left.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

QString evidenceSummaryText(const AppLocalizations &l10n, const std::string &taskKey,
                            const std::vector<EvidenceItem> &items)
{
    std::size_t videos = 0;
    for (const EvidenceItem &item : items)
        videos += item.isVideo() ? 1 : 0;
    // Whatever is not a video counts as a photo. Each item adds at most 1 to videos, so the
    // unsigned subtraction cannot wrap: five items with one video give "4 photos, 1 video".
    const std::size_t photos = items.size() - videos;
    QStringList counts;
    if (photos > 0)
        counts << count(l10n, photos, { QStringLiteral("1 foto"), QStringLiteral("1 photo") },
                        { QStringLiteral("%1 fotot"), QStringLiteral("%1 photos") });
    if (videos > 0)
        counts << count(l10n, videos, { QStringLiteral("1 video"), QStringLiteral("1 video") },
                        { QStringLiteral("%1 videot"), QStringLiteral("%1 videos") });
    return QString::fromStdString(taskKey) + QStringLiteral(" · ") + counts.join(QStringLiteral(", "));
}

} // namespace kelvora
