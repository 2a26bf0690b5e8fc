#include "asr/audio/media_sample_stream.h"

#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "asr/audio/media_log.h"
#include "asr/primitives/system_error_text.h"

namespace asr {

namespace {

// Owners of the FFmpeg handles (each released by its own free function).
struct FormatCloser {
  void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CodecCloser {
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
  void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct ResamplerCloser {
  void operator()(SwrContext* p) const { swr_free(&p); }
};
struct ChannelLayoutOwner {
  AVChannelLayout layout{};
  ChannelLayoutOwner() = default;
  ~ChannelLayoutOwner() { av_channel_layout_uninit(&layout); }
  ChannelLayoutOwner(const ChannelLayoutOwner&) = delete;
  ChannelLayoutOwner& operator=(const ChannelLayoutOwner&) = delete;
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerCloser>;

std::string av_error_text(int err) { return media_error_text(err); }

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what) {
  throw std::runtime_error("Não foi possível decodificar o áudio de " + path.string() + ": " + what);
}

// Below this a header's rate is a lie or a fault rather than a recording: 20 s of samples
// claimed at 1 Hz would be resampled into 44 hours of audio.
constexpr int kMinSampleRate = 1000;

void check_sample_rate(const std::filesystem::path& path, int rate) {
  if (rate < kMinSampleRate)
    fail(path, "taxa de amostragem de " + std::to_string(rate) + " Hz (o mínimo é " + std::to_string(kMinSampleRate) +
                   " Hz)");
}

// Converts decoded frames to mono signed 16-bit at the target rate, as the reference front end
// does (its samples are then scaled by 1/32768), and appends them as floats.
class Resampler {
 public:
  Resampler(const std::filesystem::path& path, int sample_rate) : path_(path), sample_rate_(sample_rate) {}

  void push(const AVFrame* frame, std::vector<float>& out) {
    if (!swr_ || frame->sample_rate != in_rate_ || frame->format != in_format_ ||
        av_channel_layout_compare(&frame->ch_layout, &in_layout_.layout) != 0) {
      if (swr_) flush(out);
      configure(frame);
    }
    convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples, out);
  }

  void flush(std::vector<float>& out) {
    if (swr_) convert(nullptr, 0, out);
  }

 private:
  void configure(const AVFrame* frame) {
    av_channel_layout_uninit(&in_layout_.layout);
    if (av_channel_layout_copy(&in_layout_.layout, &frame->ch_layout) < 0) fail(path_, "layout de canais inválido");
    ChannelLayoutOwner effective;
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0) {
      if (frame->ch_layout.nb_channels <= 0) fail(path_, "número de canais inválido");
      av_channel_layout_default(&effective.layout, frame->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&effective.layout, &frame->ch_layout) < 0) {
      fail(path_, "layout de canais inválido");
    }
    in_rate_ = frame->sample_rate;
    in_format_ = frame->format;
    check_sample_rate(path_, in_rate_);

    ChannelLayoutOwner mono;
    av_channel_layout_default(&mono.layout, 1);
    SwrContext* raw = nullptr;
    int err = swr_alloc_set_opts2(&raw, &mono.layout, AV_SAMPLE_FMT_S16, sample_rate_, &effective.layout,
                                  static_cast<AVSampleFormat>(in_format_), in_rate_, 0, nullptr);
    ResamplerPtr swr(raw);
    if (err < 0 || !swr) fail(path_, "reamostrador indisponível (" + av_error_text(err) + ")");
    err = swr_init(swr.get());
    if (err < 0) fail(path_, "reamostrador indisponível (" + av_error_text(err) + ")");
    swr_ = std::move(swr);
  }

  void convert(const uint8_t** input, int in_samples, std::vector<float>& out) {
    const int capacity = swr_get_out_samples(swr_.get(), in_samples);
    if (capacity < 0) fail(path_, "erro no reamostrador");
    if (capacity == 0) return;
    buffer_.resize(static_cast<std::size_t>(capacity));
    uint8_t* dst = reinterpret_cast<uint8_t*>(buffer_.data());
    const int got = swr_convert(swr_.get(), &dst, capacity, input, in_samples);
    if (got < 0) fail(path_, "erro no reamostrador (" + av_error_text(got) + ")");
    for (int i = 0; i < got; ++i) out.push_back(static_cast<float>(buffer_[i]) / 32768.0f);
  }

  const std::filesystem::path& path_;
  int sample_rate_;
  ResamplerPtr swr_;
  ChannelLayoutOwner in_layout_;
  int in_rate_ = 0;
  int in_format_ = -1;
  std::vector<int16_t> buffer_;
};

}  // namespace

struct MediaSampleStream::Impl {
  std::filesystem::path path;
  FormatPtr format;
  CodecPtr decoder;
  PacketPtr packet;
  FramePtr frame;
  int stream_index = -1;
  Resampler resampler;
  bool decoded_any = false;
  bool finished = false;
  int last_error = 0;

  Impl(const std::filesystem::path& p, int sample_rate) : path(p), resampler(path, sample_rate) {}

  // Moves every frame the decoder has ready into `out`.
  void receive_all(std::vector<float>& out) {
    while (true) {
      const int r = avcodec_receive_frame(decoder.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) {
        // A damaged frame is skipped, as the reference front end does.
        last_error = r;
        return;
      }
      if (frame->nb_samples > 0) {
        resampler.push(frame.get(), out);
        decoded_any = true;
      }
      av_frame_unref(frame.get());
    }
  }

  void finish(std::vector<float>& out) {
    finished = true;
    avcodec_send_packet(decoder.get(), nullptr);
    receive_all(out);
    resampler.flush(out);
    if (!decoded_any)
      fail(path, last_error < 0 ? "nenhum áudio decodificável (" + av_error_text(last_error) + ")"
                                : "nenhum áudio decodificável");
  }
};

MediaSampleStream::MediaSampleStream(const std::filesystem::path& path, int sample_rate) {
  if (sample_rate <= 0) throw std::invalid_argument("Taxa de amostragem inválida: " + std::to_string(sample_rate));
  impl_ = std::make_unique<Impl>(path, sample_rate);
  Impl& s = *impl_;
  const MediaLogScope log_scope(s.path);

  AVFormatContext* raw_format = nullptr;
  int err = avformat_open_input(&raw_format, path.c_str(), nullptr, nullptr);
  if (err < 0) fail(path, "não foi possível abrir (" + av_error_text(err) + ")");
  s.format.reset(raw_format);

  err = avformat_find_stream_info(s.format.get(), nullptr);
  if (err < 0) fail(path, "formato não reconhecido (" + av_error_text(err) + ")");

  for (unsigned i = 0; i < s.format->nb_streams; ++i) {
    if (s.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      s.stream_index = static_cast<int>(i);
      break;
    }
  }
  if (s.stream_index < 0) fail(path, "o arquivo não tem faixa de áudio");
  AVStream* stream = s.format->streams[s.stream_index];

  // The header's rate, when it gives one (each decoded frame's rate is checked too).
  if (stream->codecpar->sample_rate != 0) check_sample_rate(path, stream->codecpar->sample_rate);

  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) fail(path, "codec de áudio não suportado");
  s.decoder.reset(avcodec_alloc_context3(codec));
  if (!s.decoder) fail(path, "memória insuficiente");
  err = avcodec_parameters_to_context(s.decoder.get(), stream->codecpar);
  if (err < 0) fail(path, "parâmetros do codec inválidos (" + av_error_text(err) + ")");
  s.decoder->pkt_timebase = stream->time_base;
  err = avcodec_open2(s.decoder.get(), codec, nullptr);
  if (err < 0) fail(path, "não foi possível abrir o decodificador (" + av_error_text(err) + ")");

  s.packet.reset(av_packet_alloc());
  s.frame.reset(av_frame_alloc());
  if (!s.packet || !s.frame) fail(path, "memória insuficiente");
}

MediaSampleStream::~MediaSampleStream() {
  const std::filesystem::path file = impl_->path;
  const MediaLogScope log_scope(file);
  impl_.reset();
}

std::size_t MediaSampleStream::read(std::vector<float>& out, std::size_t wanted) {
  Impl& s = *impl_;
  const MediaLogScope log_scope(s.path);
  const std::size_t before = out.size();
  while (!s.finished && out.size() - before < wanted) {
    const int err = av_read_frame(s.format.get(), s.packet.get());
    if (err < 0) {
      if (err != AVERROR_EOF) s.last_error = err;  // keep what was decoded up to a read error
      s.finish(out);
      break;
    }
    if (s.packet->stream_index == s.stream_index) {
      const int sent = avcodec_send_packet(s.decoder.get(), s.packet.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) s.last_error = sent;
      s.receive_all(out);
    }
    av_packet_unref(s.packet.get());
  }
  return out.size() - before;
}

}  // namespace asr
