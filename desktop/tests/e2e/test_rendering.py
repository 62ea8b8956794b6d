"""How the window paints the page. These sessions have no GPU (Xvfb, no render node), so the
window paints the page directly instead of through the engine's compositor, which would draw every
frame with the CPU; the page keeps what it draws with: WebGL, WebGL 2, a 2D canvas, animation
frames and media capture (CSS 3D transforms still compute, but are drawn without perspective)."""

import glob
import os

from harness import SessionTest, page

WEBGL_GREEN = (0, 200, 0)
CANVAS_BLUE = (0, 0, 200)

DRAWING_PAGE = page("""
<style>
body { margin: 0; background: #fff; }
canvas { position: absolute; top: 40px; width: 200px; height: 200px; }
#flip { position: absolute; left: 600px; top: 40px; width: 200px; height: 200px; background: #c80000;
        transform: perspective(400px) rotateY(30deg); }
</style>
<canvas id="gl" width="200" height="200" style="left: 40px"></canvas>
<canvas id="flat" width="200" height="200" style="left: 300px"></canvas>
<div id="flip"></div>
<script>
const gl = document.getElementById('gl').getContext('webgl', { preserveDrawingBuffer: true });
gl.clearColor(0, 200 / 255, 0, 1);
gl.clear(gl.COLOR_BUFFER_BIT);
const pixel = new Uint8Array(4);
gl.readPixels(100, 100, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
const flat = document.getElementById('flat').getContext('2d');
flat.fillStyle = 'rgb(0, 0, 200)';
flat.fillRect(0, 0, 200, 200);
let frames = 0;
const frame = () => {
  if (++frames < 30)
    return requestAnimationFrame(frame);
  report('drawn', {
    webglPixel: Array.from(pixel),
    webgl2: !!document.createElement('canvas').getContext('webgl2'),
    transform: getComputedStyle(document.getElementById('flip')).transform,
    capture: !!(navigator.mediaDevices && navigator.mediaDevices.getUserMedia),
  });
};
requestAnimationFrame(frame);
</script>
""")


def thread_names(pid):
    names = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return names


class RenderingTest(SessionTest):

    def test_without_a_gpu_the_page_is_painted_directly_and_keeps_what_it_draws_with(self):
        if glob.glob("/dev/dri/renderD*"):
            self.skipTest("this machine has a GPU: the engine decides how to paint")
        self.session.fixture.pages["/"] = DRAWING_PAGE
        self.session.launch()
        drawn = self.session.fixture.wait_for(lambda r: r["kind"] == "drawn")
        self.assertEqual(drawn["webglPixel"], [*WEBGL_GREEN, 255])
        self.assertTrue(drawn["webgl2"])
        self.assertTrue(drawn["capture"])
        self.assertTrue(drawn["transform"].startswith("matrix3d("), drawn["transform"])

        # What WebGL and the 2D canvas drew is on the screen.
        x, y = self.session.content_origin(self.session.main_window())
        shot = self.session.screenshot()
        self.assertGreater(shot.count(WEBGL_GREEN, x + 40, y + 40, 200, 200), 200 * 200 * 9 // 10)
        self.assertGreater(shot.count(CANVAS_BLUE, x + 300, y + 40, 200, 200), 200 * 200 * 9 // 10)

        # The web process holds no compositor: no thread of it composites frames.
        web_processes = self.session.child_processes("WebKitWebProces")
        self.assertEqual(len(web_processes), 1)
        compositors = [name for name in thread_names(web_processes[0]) if "Compositor" in name]
        self.assertEqual(compositors, [])

    def test_the_engine_still_composites_when_told_to(self):
        env = self.session.environment()
        env["WEBKIT_FORCE_COMPOSITING_MODE"] = "1"
        self.session.fixture.pages["/"] = DRAWING_PAGE
        self.session.launch(env=env)
        drawn = self.session.fixture.wait_for(lambda r: r["kind"] == "drawn")
        self.assertEqual(drawn["webglPixel"], [*WEBGL_GREEN, 255])
        web_processes = self.session.child_processes("WebKitWebProces")
        self.assertEqual(len(web_processes), 1)
        self.assertTrue(any("Compositor" in name for name in thread_names(web_processes[0])),
                        thread_names(web_processes[0]))
