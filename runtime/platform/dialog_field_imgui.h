// The in-app path field of sdl3_dialog.h drawn with Dear ImGui: a small
// window with the request's title, its filters, a text field and the
// buttons Open and Cancel (Enter opens, Escape cancels). Header-only, so
// that the platform library does not link ImGui; include it where ImGui is.
#pragma once

#include <imgui.h>

#include <cstring>

#include "sdl3_dialog.h"

// Call once per frame between ImGui::NewFrame and ImGui::Render, on the
// thread that runs the user interface. Draws nothing while no request
// waits; answers the request when the user opens or cancels.
inline void dialog_field_draw() {
  static std::uint64_t shown = 0;
  static char text[4096];
  DialogFieldRequest req;
  if (!dialog_field_pending(&req)) return;
  if (req.id != shown) {
    shown = req.id;
    std::strncpy(text, req.initial.c_str(), sizeof text - 1);
    text[sizeof text - 1] = '\0';
  }
  ImGuiIO const& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x * 0.6f, 0.0f), ImGuiCond_Appearing);
  ImGui::Begin((req.title + "##dialog_field").c_str(), nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextUnformatted(req.folder ? "The path of a folder:" : "The path of a file:");
  if (!req.hint.empty()) ImGui::TextDisabled("%s", req.hint.c_str());
  ImGui::SetNextItemWidth(-1.0f);
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  bool open = ImGui::InputText("##path", text, sizeof text, ImGuiInputTextFlags_EnterReturnsTrue);
  open = ImGui::Button("Open") || open;
  ImGui::SameLine();
  bool cancel = ImGui::Button("Cancel") || (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                                            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false));
  ImGui::End();
  if (open && text[0] != '\0')
    dialog_field_answer(text);
  else if (cancel)
    dialog_field_answer(nullptr);
}
