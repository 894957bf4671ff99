#include "evidence/photo.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cmath>

// Preparing a 4000 × 3000 camera photo beside the floor: Qt's own load, area-averaging scale
// to 1600 × 1200 and JPEG save of the same picture at quality 80. The difference is the
// structure check, the metadata stripping and the header checks.

namespace {

// Smooth light and shade with fine grain, so the JPEG is as large as a phone's.
QByteArray cameraPhoto()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator grain(11);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int shade = int(96 + 64 * std::sin(x / 180.0) * std::cos(y / 240.0));
            const int noise = int(grain.bounded(24));
            line[x] = qRgb(shade + noise, (shade + x / 40 + noise) % 256, (200 - shade / 2 + noise) % 256);
        }
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    writer.write(image);
    return out;
}

const QByteArray &photo()
{
    static const QByteArray bytes = cameraPhoto();
    return bytes;
}

void BM_ProcessPhoto(benchmark::State &state)
{
    const QByteArray &bytes = photo();
    for (auto _ : state)
        benchmark::DoNotOptimize(kelvora::processPhoto(bytes));
    state.counters["input_bytes"] = double(bytes.size());
}
BENCHMARK(BM_ProcessPhoto)->Unit(benchmark::kMillisecond);

void BM_BareQImageLoadScaleSave(benchmark::State &state)
{
    const QByteArray &bytes = photo();
    for (auto _ : state) {
        const QImage image = QImage::fromData(bytes, "jpeg").scaledToWidth(1600, Qt::SmoothTransformation);
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "jpeg", 80);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_BareQImageLoadScaleSave)->Unit(benchmark::kMillisecond);

} // namespace
