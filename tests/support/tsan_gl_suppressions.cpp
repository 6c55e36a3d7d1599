// The engine draws through Mesa's software rasteriser, whose own worker threads
// synchronise in code ThreadSanitizer does not see; its reports about Mesa's
// internals are not ours to fix, so they are silenced here (our code is still checked).
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:swrast_dri.so\n"
         "called_from_lib:libgallium\n"
         "called_from_lib:libEGL_mesa.so.0\n"
         "called_from_lib:libglapi.so.0\n"
         "called_from_lib:libLLVM-15.so.1\n"
         "race:swrast_dri.so\n"
         "race:libglapi.so.0\n"
         // Shaders compiled on first draw register their unwind tables under libgcc's lock.
         "deadlock:__register_frame_info_bases\n"
         "deadlock:__deregister_frame_info_bases\n"
         "deadlock:swrast_dri.so\n";
}
