// Stand-in for settings.ini's writer until the settings module has it: the
// settings module's definition takes its place.
namespace ryx {

[[gnu::weak]] void settings_save() {}

}  // namespace ryx
