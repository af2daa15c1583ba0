#pragma once

#include <QString>

namespace sandbox {

// How much of a refused value a fault or a refusal quotes back.
inline constexpr qsizetype kQuotedChars = 40;
// The most any fault text of the sandbox says, whatever it quotes.
inline constexpr qsizetype kMaxFaultChars = 1000;

// The beginning of a text a peer sent, for quoting it in an answer: at most maxChars
// characters, "…" where it was cut (never inside a surrogate pair), so that a megabyte sent
// in is not sent back.
inline QString excerpt(const QString &text, qsizetype maxChars = kQuotedChars)
{
    if (text.size() <= maxChars)
        return text;
    qsizetype keep = maxChars;
    if (keep > 0 && text[keep - 1].isHighSurrogate())
        --keep;
    return text.left(keep) + QStringLiteral("…");
}

} // namespace sandbox
