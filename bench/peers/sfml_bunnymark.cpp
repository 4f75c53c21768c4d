// The bunnymark on SFML 2.5, written the way an SFML user writes it: one sf::Sprite per
// bunny, scaled 2x on the 640 x 480 window, drawn one by one; vertical sync off and no
// frame limit. The bunnies move once a frame by their velocity times the frame's time.
// run.sh compiles it with g++ against Debian's SFML; the engine's build never needs SFML.
//
//   sfml_bunnymark image=bunny32.png [n=1000] [size=32|8] [seconds=3] [warmup=1]
//                  [still=0] [shot=FILE.png]
//
// Prints one "bunnymark ..." line (bunnies.h).
#include <SFML/Graphics.hpp>

#include "bench/peers/bunnies.h"

int main(int argc, char** argv) {
  BunnyOptions o = bunny_options(argc, argv);
  sf::RenderWindow window(sf::VideoMode(640, 480), "SFML bunnymark", sf::Style::Titlebar | sf::Style::Close);
  window.setVerticalSyncEnabled(false);
  window.setFramerateLimit(0);
  sf::Texture texture;
  if (!texture.loadFromFile(o.image)) return 1;
  texture.setSmooth(false);
  double half_w = texture.getSize().x * 0.5, half_h = texture.getSize().y * 0.5;

  std::vector<Bunny> bunnies = bunnies_start(o.n, o.size, o.still);
  std::vector<sf::Sprite> sprites(bunnies.size(), sf::Sprite(texture));
  for (sf::Sprite& s : sprites) s.setScale(2, 2);  // a stage unit is 2 x 2 pixels

  double last = bunny_clock_seconds();
  BunnyMeasure m;
  while (window.isOpen()) {
    sf::Event event;
    while (window.pollEvent(event))
      if (event.type == sf::Event::Closed) window.close();
    double now = bunny_clock_seconds();
    double step = (now - last) / 0.0625;
    last = now;
    for (size_t i = 0; i < bunnies.size(); i++) {
      Bunny& b = bunnies[i];
      bunny_bounce(b.x, &b.vx, half_w, 320);
      bunny_bounce(b.y, &b.vy, half_h, 240);
      b.x += b.vx * step;
      b.y += b.vy * step;
      sprites[i].setPosition(float(2 * (b.x - half_w)), float(2 * (b.y - half_h)));
    }
    window.clear(sf::Color::Black);
    for (const sf::Sprite& s : sprites) window.draw(s);
    bool done = m.frame(o, now);
    if (done && !o.shot.empty()) {
      sf::Texture shot;
      shot.create(640, 480);
      shot.update(window);  // the frame just drawn, before it is shown
      shot.copyToImage().saveToFile(o.shot);
    }
    window.display();
    if (done) {
      bunny_report("sfml", o, long(sprites.size()), m.frames, m.seconds, m.cpu);
      window.close();
    }
  }
  return 0;
}
