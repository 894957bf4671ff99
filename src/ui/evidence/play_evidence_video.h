#pragma once

// Playing an evidence video: the desktop's player cannot read the sealed file, so the video is
// decrypted to "<uuid>.mp4" in the private folder of decrypted videos, which the start-up
// empties again.

#include "evidence/task_evidence.h"
#include "ui/evidence/evidence_viewing.h"

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace kelvora {

// Decrypts the video and gives the path of its copy, 0600 in the 0700 folder, replacing an
// earlier copy. Throws when the uuid names no file the store may make, the device holds no
// file, the file is damaged, or the folder is a link, another user's or cannot be made.
QCoro::Task<QString> decryptForPlaying(EvidenceViewing viewing, std::string uuid);

// Decrypts and hands the copy to the desktop's player. Any failure (no file, a damaged one, a
// failure of the file system, a refused launch) shows "Could not open the video." in the
// message bar of the context's page stack. True when the desktop took the file.
QCoro::Task<bool> playEvidenceVideo(QWidget *context, EvidenceViewing viewing, EvidenceItem item);

} // namespace kelvora
