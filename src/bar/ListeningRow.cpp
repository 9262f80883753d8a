// The listening row (dictation in progress) and the secret field for an environment value.
#include "bar/BarViewModel.hpp"
#include "bar/Pieces.hpp"

namespace tarvish::BarViewModel {

using Kind = BarPiece::Kind;
using Tone = BarPiece::Tone;
using OpKind = BarOp::Kind;

std::vector<BarPiece> listeningRow(const BarInput& in) {
    BarPiece mic = Pieces::simple(Kind::micButton, "mic");
    mic.op = BarOp::of(OpKind::sendDictation);
    mic.tooltip = "Listening… click to send";
    BarPiece wave = Pieces::simple(Kind::waveform, "wave");
    wave.levels = in.levels;
    BarPiece words = in.transcript.empty() ? Pieces::text("words", "Listening…", Tone::wordsWaiting)
                                           : Pieces::text("words", in.transcript, Tone::words);
    BarPiece send = Pieces::simple(Kind::sendButton, "send");
    send.op = BarOp::of(OpKind::sendDictation);
    send.tooltip = "Send (Enter)";
    return {mic, wave, words, Pieces::iconButton("cancel", "xmark", "Cancel (Esc)", BarOp::of(OpKind::cancelDictation)),
            send};
}

BarPiece secretField(const BarInput& in, const std::string& prompt) {
    BarPiece field = Pieces::simple(Kind::secretField, "secret");
    field.label = prompt;
    field.value = in.secret;
    field.error = in.error;
    field.tooltip = in.error ? *in.error : std::string("Saved straight to the env file — never sent to Claude");
    return field;
}

}  // namespace tarvish::BarViewModel
