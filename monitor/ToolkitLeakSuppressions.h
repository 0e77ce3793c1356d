// What the toolkit and the libraries under it keep for the life of the
// process (type registries, font caches, the display connection) is no leak
// of ours: the leak checker of the sanitizer builds leaves it out, in the
// program and in the window tests alike.
#ifndef ZORVIK_MONITOR_TOOLKITLEAKSUPPRESSIONS_H
#define ZORVIK_MONITOR_TOOLKITLEAKSUPPRESSIONS_H

inline constexpr const char* kToolkitLeakSuppressions =
    "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libfontconfig\n"
    "leak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libX11\nleak:libwx_gtk3u_core\nleak:libwx_baseu\n"
    "leak:libatk\nleak:libdbus\n";

#endif  // ZORVIK_MONITOR_TOOLKITLEAKSUPPRESSIONS_H
