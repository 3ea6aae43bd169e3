// yb::Resampler against libsoxr and libsamplerate on the same stream: speed
// (seconds of stereo audio converted per second) and quality (SNR of a 1 kHz
// tone, level of an 18 kHz tone's alias), 44.1 -> 48 kHz and 48 -> 44.1 kHz.
// From 48 to 44.1 kHz also yb::MusicResampler, the Opus stream's converter,
// and JUCE's 200-point windowed sinc that it replaced, and one benchmark that
// times the three converters of that path in turn, in the same iterations,
// for their cost ratios (goal: the music converter at most 1/10 of the sinc).

#include "beat/MusicResampler.h"
#include "beat/Resampler.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <samplerate.h>
#include <soxr.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

enum class Kind
{
    yarrowby,
    music,
    juceSinc,
    soxrQuick,
    soxrHigh,
    srcLinear,
    srcSincFastest
};

const char* nameOf (Kind kind)
{
    switch (kind)
    {
        case Kind::yarrowby:       return "yb::Resampler";
        case Kind::music:          return "yb::MusicResampler";
        case Kind::juceSinc:       return "juce_WindowedSinc";
        case Kind::soxrQuick:      return "soxr_QQ";
        case Kind::soxrHigh:       return "soxr_HQ";
        case Kind::srcLinear:      return "src_LINEAR";
        case Kind::srcSincFastest: return "src_SINC_FASTEST";
    }
    return "";
}

// A stereo stream cut into 20 ms pieces, held both as pieces (for
// yb::Resampler) and as interleaved chunks (for the libraries).
struct Stream
{
    double rate = 0;
    std::vector<yb::Piece> pieces;
    std::vector<std::vector<float>> chunks;
    int64_t frames = 0;
};

Stream makeStream (double rate, double seconds, const std::function<float (int ch, int64_t i)>& signal)
{
    Stream s;
    s.rate = rate;
    s.frames = (int64_t) (rate * seconds);
    const auto pieceSize = (int) (rate / 50);

    for (int64_t at = 0; at < s.frames; at += pieceSize)
    {
        const auto n = (int) std::min<int64_t> (pieceSize, s.frames - at);
        yb::Piece piece;
        piece.startSample = at;
        piece.sampleRate = rate;
        piece.audio.setSize (2, n);
        std::vector<float> chunk ((size_t) n * 2);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const auto v = signal (ch, at + i);
                piece.audio.setSample (ch, i, v);
                chunk[(size_t) (i * 2 + ch)] = v;
            }
        s.pieces.push_back (std::move (piece));
        s.chunks.push_back (std::move (chunk));
    }
    return s;
}

// The two streaming converters of the Opus path, fed 20 ms at a time the way
// the beat decoder feeds them: yb::MusicResampler, and the JUCE interpolators
// driven as it drove them (two samples of slack, one output fewer than fits).
int64_t convertPlanar (Kind kind, const Stream& in, double toRate, std::vector<float>* left)
{
    int64_t produced = 0;
    std::array<std::vector<float>, 2> out;
    yb::MusicResampler music;
    std::array<juce::WindowedSincInterpolator, 2> sinc;
    std::array<std::vector<float>, 2> pending;
    const auto ratio = in.rate / toRate;

    for (const auto& piece : in.pieces)
    {
        out[0].clear();
        out[1].clear();
        const auto n = piece.audio.getNumSamples();
        if (kind == Kind::music)
            music.process (piece.audio.getArrayOfReadPointers(), n, out);
        else
        {
            for (size_t ch = 0; ch < 2; ++ch)
                pending[ch].insert (pending[ch].end(), piece.audio.getReadPointer ((int) ch), piece.audio.getReadPointer ((int) ch) + n);
            const auto c = (int) std::floor ((double) ((int) pending[0].size() - 2) / ratio);
            if (c < 2)
                continue;
            int consumed = 0;
            for (size_t ch = 0; ch < 2; ++ch)
            {
                out[ch].resize ((size_t) c - 1);
                consumed = sinc[ch].process (ratio, pending[ch].data(), out[ch].data(), c - 1);
            }
            for (auto& p : pending)
                p.erase (p.begin(), p.begin() + consumed);
        }
        produced += (int64_t) out[0].size();
        if (! out[1].empty())
            benchmark::DoNotOptimize (out[1].back());
        if (left != nullptr)
            left->insert (left->end(), out[0].begin(), out[0].end());
    }
    return produced;
}

// Converts the whole stream; the output (left channel) is kept when asked.
int64_t convert (Kind kind, const Stream& in, double toRate, std::vector<float>* left)
{
    int64_t produced = 0;
    const auto ratio = toRate / in.rate;
    std::vector<float> out ((size_t) (in.chunks.front().size() * ratio) + 4096);

    const auto keep = [&] (const float* interleaved, long frames) {
        produced += frames;
        if (left != nullptr)
            for (long i = 0; i < frames; ++i)
                left->push_back (interleaved[i * 2]);
    };

    if (kind == Kind::yarrowby)
    {
        yb::Resampler resampler;
        for (const auto& piece : in.pieces)
            if (const auto converted = resampler.process (piece, toRate))
            {
                const auto n = converted->audio.getNumSamples();
                produced += n;
                benchmark::DoNotOptimize (converted->audio.getReadPointer (1)[n - 1]);
                if (left != nullptr)
                    left->insert (left->end(), converted->audio.getReadPointer (0), converted->audio.getReadPointer (0) + n);
            }
        return produced;
    }

    if (kind == Kind::music || kind == Kind::juceSinc)
        return convertPlanar (kind, in, toRate, left);

    if (kind == Kind::soxrQuick || kind == Kind::soxrHigh)
    {
        const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const auto quality = soxr_quality_spec (kind == Kind::soxrQuick ? SOXR_QQ : SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        auto* soxr = soxr_create (in.rate, toRate, 2, &error, &io, &quality, nullptr);
        for (const auto& chunk : in.chunks)
        {
            size_t done = 0, made = 0;
            soxr_process (soxr, chunk.data(), chunk.size() / 2, &done, out.data(), out.size() / 2, &made);
            keep (out.data(), (long) made);
        }
        soxr_delete (soxr);
        return produced;
    }

    int error = 0;
    auto* src = src_new (kind == Kind::srcLinear ? SRC_LINEAR : SRC_SINC_FASTEST, 2, &error);
    for (const auto& chunk : in.chunks)
    {
        SRC_DATA data {};
        data.data_in = chunk.data();
        data.input_frames = (long) chunk.size() / 2;
        data.data_out = out.data();
        data.output_frames = (long) out.size() / 2;
        data.src_ratio = ratio;
        src_process (src, &data);
        keep (out.data(), data.output_frames_gen);
    }
    src_delete (src);
    return produced;
}

// Least-squares fit of DC and of sines at the given frequencies; returns each
// sine's amplitude and the power of what no sine explains.
struct Fit
{
    std::vector<double> amplitudes;
    double residualPower = 0;
};

Fit fitSines (const std::vector<float>& x, double rate, const std::vector<double>& frequencies, size_t from, size_t to)
{
    const auto m = 1 + 2 * frequencies.size();
    const auto basis = [&] (size_t k, size_t i) {
        if (k == 0)
            return 1.0;
        const auto w = 2.0 * pi * frequencies[(k - 1) / 2] * (double) i / rate;
        return (k % 2) == 1 ? std::sin (w) : std::cos (w);
    };

    std::vector<double> a (m * m, 0.0), b (m, 0.0);
    for (size_t i = from; i < to; ++i)
        for (size_t r = 0; r < m; ++r)
        {
            const auto br = basis (r, i);
            b[r] += br * x[i];
            for (size_t c = 0; c < m; ++c)
                a[r * m + c] += br * basis (c, i);
        }

    // Gaussian elimination (the matrix is small and well conditioned).
    for (size_t p = 0; p < m; ++p)
        for (size_t r = p + 1; r < m; ++r)
        {
            const auto f = a[r * m + p] / a[p * m + p];
            for (size_t c = p; c < m; ++c)
                a[r * m + c] -= f * a[p * m + c];
            b[r] -= f * b[p];
        }
    std::vector<double> coef (m);
    for (size_t p = m; p-- > 0;)
    {
        auto sum = b[p];
        for (size_t c = p + 1; c < m; ++c)
            sum -= a[p * m + c] * coef[c];
        coef[p] = sum / a[p * m + p];
    }

    Fit fit;
    for (size_t f = 0; f < frequencies.size(); ++f)
        fit.amplitudes.push_back (std::hypot (coef[1 + 2 * f], coef[2 + 2 * f]));
    for (size_t i = from; i < to; ++i)
    {
        double model = 0;
        for (size_t k = 0; k < m; ++k)
            model += coef[k] * basis (k, i);
        fit.residualPower += (x[i] - model) * (x[i] - model);
    }
    fit.residualPower /= (double) (to - from);
    return fit;
}

struct Quality
{
    double snrDb;
    double aliasDb;
};

Quality measure (Kind kind, double from, double to)
{
    const auto tone = [&] (double frequency) {
        return makeStream (from, 1.0, [=] (int, int64_t i) { return (float) (0.5 * std::sin (2.0 * pi * frequency * (double) i / from)); });
    };

    std::vector<float> out;
    convert (kind, tone (1000.0), to, &out);
    const auto window = std::pair { (size_t) (0.2 * to), std::min (out.size(), (size_t) (0.8 * to)) };
    const auto sine = fitSines (out, to, { 1000.0 }, window.first, window.second);
    const auto signalPower = sine.amplitudes[0] * sine.amplitudes[0] / 2.0;

    // The first image of 18 kHz lies at from − 18 kHz; above the new Nyquist
    // frequency it folds back to to − (from − 18 kHz).
    auto alias = from - 18000.0;
    if (alias > to / 2)
        alias = to - alias;
    out.clear();
    convert (kind, tone (18000.0), to, &out);
    const auto high = fitSines (out, to, { 18000.0, alias }, window.first, window.second);

    return { 10.0 * std::log10 (signalPower / sine.residualPower), 20.0 * std::log10 (high.amplitudes[1] / 0.5) };
}

// A dense stereo signal: a few tones and a little noise.
Stream denseStream (double from, double seconds)
{
    uint32_t seed = 1;
    return makeStream (from, seconds, [&] (int ch, int64_t i) {
        seed = seed * 1664525u + 1013904223u;
        const auto t = (double) i / from;
        return (float) (0.3 * std::sin (2 * pi * 220 * t + ch) + 0.2 * std::sin (2 * pi * 3300 * t)
                        + 0.1 * std::sin (2 * pi * 9100 * t) + 0.05 * ((double) (seed >> 8) / 16777216.0 - 0.5));
    });
}

void convertStream (benchmark::State& state, Kind kind, double from, double to)
{
    const auto quality = measure (kind, from, to);

    const auto stream = denseStream (from, 10.0);

    for (auto _ : state)
        benchmark::DoNotOptimize (convert (kind, stream, to, nullptr));

    state.SetItemsProcessed (state.iterations() * stream.frames);
    state.counters["audio_s_per_s"] = benchmark::Counter ((double) state.iterations() * (double) stream.frames / from,
                                                          benchmark::Counter::kIsRate);
    state.counters["snr_1k_dB"] = quality.snrDb;
    state.counters["alias_18k_dB"] = quality.aliasDb;
}

// The Opus path's converters in turn on the same stream, every iteration,
// so that their ratios compare like with like.
void musicPathRatios (benchmark::State& state)
{
    const auto stream = denseStream (48000.0, 10.0);
    using Clock = std::chrono::steady_clock;
    std::array<Clock::duration, 3> spent {};
    const std::array kinds { Kind::music, Kind::juceSinc, Kind::soxrHigh };

    for (auto _ : state)
    {
        auto t0 = Clock::now();
        for (size_t i = 0; i < kinds.size(); ++i)
        {
            benchmark::DoNotOptimize (convert (kinds[i], stream, 44100.0, nullptr));
            const auto t1 = Clock::now();
            spent[i] += t1 - t0;
            t0 = t1;
        }
    }

    const auto seconds = [] (Clock::duration d) { return std::chrono::duration<double> (d).count(); };
    const auto audio = (double) state.iterations() * 10.0;
    state.counters["music_rtf"] = audio / seconds (spent[0]);
    state.counters["juce_sinc_rtf"] = audio / seconds (spent[1]);
    state.counters["soxr_HQ_rtf"] = audio / seconds (spent[2]);
    state.counters["music_over_sinc"] = seconds (spent[0]) / seconds (spent[1]);
    state.counters["music_over_soxr_HQ"] = seconds (spent[0]) / seconds (spent[2]);
}

const bool registered = [] {
    for (const auto& [from, to] : { std::pair { 44100.0, 48000.0 }, std::pair { 48000.0, 44100.0 } })
        for (const auto kind : { Kind::yarrowby, Kind::music, Kind::juceSinc, Kind::soxrQuick, Kind::soxrHigh, Kind::srcLinear,
                                 Kind::srcSincFastest })
        {
            if ((kind == Kind::music || kind == Kind::juceSinc) && from != 48000.0)
                continue; // the Opus path only ever converts down from 48 kHz

            const auto name = std::string (from == 44100.0 ? "44k1_to_48k/" : "48k_to_44k1/") + nameOf (kind);
            benchmark::RegisterBenchmark (name.c_str(), [kind, from, to] (benchmark::State& s) { convertStream (s, kind, from, to); })
                ->Unit (benchmark::kMillisecond);
        }
    benchmark::RegisterBenchmark ("48k_to_44k1/music_path_ratios", musicPathRatios)->Unit (benchmark::kMillisecond);
    return true;
}();
} // namespace

BENCHMARK_MAIN();
