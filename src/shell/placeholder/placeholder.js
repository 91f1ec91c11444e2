// Stands in for the front-end until its build exists: shows the status.
const out = document.getElementById('status');
const show = (s) => { out.textContent = `${s.state}${s.message ? ': ' + s.message : ''}`; };
window.__dormelux.invoke('get_status', {}).then(show, (e) => { out.textContent = String(e); });
window.__dormelux.listen('status', show);
