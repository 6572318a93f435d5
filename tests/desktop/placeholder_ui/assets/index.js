// Placeholder page of builds without the web UI: shows the version the
// shell reports and follows the theme choice kept in local storage.
const root = document.getElementById('root');
const theme = localStorage.getItem('theme') || 'system';
document.documentElement.dataset.theme = theme;
root.innerHTML =
  '<header class="drag"></header><main><h1>Korvane</h1><p id="version">…</p>' +
  '<p class="note">The web interface is not part of this build.</p></main>';
document.querySelector('.drag').addEventListener('mousedown', (e) => {
  if (e.button === 0) window.__KORVANE__.invoke('shell:start_dragging').catch(() => {});
});
window.__KORVANE__
  .invoke('shell:app_version')
  .then((v) => {
    document.getElementById('version').textContent = 'Version ' + v;
  })
  .catch((e) => {
    document.getElementById('version').textContent = String(e);
  });
