-- The bunnymark's window: 640 x 480 like the others, no vertical sync, and only the
-- modules it uses.
function love.conf(t)
  t.identity = "tessermoor-bunnymark"
  t.window.title = "LÖVE bunnymark"
  t.window.width = 640
  t.window.height = 480
  t.window.vsync = 0
  t.window.msaa = 0
  t.window.resizable = false
  t.window.highdpi = false
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
  t.modules.video = false
  t.modules.touch = false
end
