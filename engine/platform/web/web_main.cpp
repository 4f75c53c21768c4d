// The program's entry in the web build. A game's main is compiled under the name
// tm_game_main (cmake/TessermoorWeb.cmake), and this entry runs it: the browser resumes
// the render loop at every frame, so main's return is not seen by the browser's runtime,
// which would keep the page as if the game still ran. When the game's main returns, the
// page is told, with the game's exit status. (Ending the runtime from here would throw
// through the browser's promise of the resumed frame: the page is left as it is.)
#include <emscripten.h>

#undef main  // this file is compiled with the game, whose main is renamed

// The game's main in either of its forms; the one it has is linked.
int tm_game_main() __attribute__((weak));
int tm_game_main(int argc, char** argv) __attribute__((weak));

int main(int argc, char** argv) {
  int status = 0;
  if (static_cast<int (*)(int, char**)>(tm_game_main))
    status = tm_game_main(argc, argv);
  else if (static_cast<int (*)()>(tm_game_main))
    status = tm_game_main();
  EM_ASM({ if (Module['tmGameEnded']) Module['tmGameEnded']($0); }, status);
  return status;
}
