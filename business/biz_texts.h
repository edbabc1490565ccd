#pragma once

#include <QString>

// Texts of the business framework named by number: the failure of each action (100,
// 102-113, 117-119), the document check-in's refusals and busy text (1400, 1402, 1406), the failure
// to read an answer (31131), the follow-up for error 70031 of type 2 (1000), the refusal to delete
// a built-in role (1050, a format with the role id) and the display names of classes (CaptionId).
// Unknown numbers give an empty text.
namespace portlex {

inline constexpr int kTextFailed = 100;
inline constexpr int kTextAnswerUnreadable = 31131;
inline constexpr int kTextError70031 = 1000;
// An error answer without a message: a format with the error id.
inline constexpr int kTextServerErrorNoMessage = 31132;

QString BizText(int id);
// Replaces the text of a number (business packages name their classes this way).
void SetBizText(int id, const QString& text);

}  // namespace portlex
