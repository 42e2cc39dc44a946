/*
 * Reads the desktop scale from environment variables and supplies the default answers for hosts
 * without a desktop background or scale of their own.
 */
#include "platform/ui/host.h"

#include <cstdlib>
#include <string>

namespace ui {

namespace {
double Number(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return 0;
  char* end = nullptr;
  const double d = std::strtod(v, &end);
  // The whole value must parse and lie within 0.5 to 4, so "2x" and "5" both count as unset.
  return end && *end == '\0' && d >= 0.5 && d <= 4 ? d : 0;
}
}  // namespace

double EnvironmentScale() {
  if (double s = Number("MIXER_SCALE")) return s;
  const double gdk = Number("GDK_SCALE"), dpi = Number("GDK_DPI_SCALE");
  if (gdk || dpi) return (gdk ? gdk : 1) * (dpi ? dpi : 1);
  return 0;
}

bool IHost::CaptureDesktopBackground(const TRect&, unsigned char*, int) { return false; }
std::int64_t IHost::DesktopBackgroundStamp() { return -1; }

double IHost::DesktopScale() {
  const double s = EnvironmentScale();
  return s ? s : 1.0;
}

}  // namespace ui
