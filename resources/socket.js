// Live refresh for pages served by the preview server. The server fills in the values between
// square brackets (escaped for single-quoted strings) before it sends this file.
//
// Messages from the server: "live" reloads the page; an http(s) URL is a page that a leading
// page moved to (followed when this project follows the leader); any other text is the path of
// a stylesheet, relative to the project folder, to load again in place.
// Messages to the server: the page's URL (when following the leader) and, every 4 seconds, a
// JSON description of the device; an empty "userAgent" when the page goes away.
(function () {
  'use strict';
  if (window.__vantrelLiveRefresh) return;
  window.__vantrelLiveRefresh = true;

  var refreshId = '[GUID]';
  var hostName = '[HOSTNAME]';
  var serverPort = '[PORT]';
  var protocolAndHost = '[PROTOCOLANDHOST]';
  // Through String(): the start-up minifier folds a comparison of two literals, which would
  // fix this flag before the server fills the value in.
  var followLeader = String('[LEADER]') === 'true';
  var remoteDebugPort = '[REMOTEDEBUGPORT]';
  var session = '[VANDEBUGSESSION]';

  var FOLLOWED_KEY = '_vantrelFollowed';
  var DEVICE_EVERY_MS = 4000;
  var RETRY_FIRST_MS = 1000;
  var RETRY_MAX_MS = 30000;
  var POLL_EVERY_MS = 1000;

  window.__vantrel = {
    refreshId: refreshId, hostName: hostName, port: serverPort,
    remoteDebugPort: remoteDebugPort, session: session
  };

  // The page's own host when it came from the preview port, else the preview server itself.
  function pagePort() {
    if (location.port) return location.port;
    return location.protocol === 'https:' ? '443' : '80';
  }
  function serverBase() {
    if (pagePort() === serverPort) return location.protocol + '//' + location.host;
    return protocolAndHost;
  }
  function socketUrl() {
    return serverBase().replace(/^http/i, 'ws') + '/vantrel_ws';
  }

  // The cache-busting rule: replace an earlier marker, else append one.
  function withCacheBuster(url) {
    var value = '_vantrelCache=' + Math.floor(Math.random() * 1e9);
    var at = url.indexOf('_vantrelCache=');
    if (at >= 0) return url.substring(0, url.indexOf('_vantrelCache')) + value;
    return url + (url.indexOf('?') >= 0 ? '&' : '?') + value;
  }

  function stylesheetLinks() {
    var found = document.querySelectorAll('link[rel=stylesheet]');
    var links = [];
    for (var i = 0; i < found.length; i++) {
      if (!found[i].hasAttribute('data-vantrel-replaced')) links.push(found[i]);
    }
    return links;
  }

  function pathOf(href) {
    try {
      return decodeURIComponent(new URL(href, location.href).pathname);
    } catch (e) {
      return '';
    }
  }

  // The new link loads beside the old one, which goes only when the new one has loaded (or
  // failed), so the page never shows unstyled.
  function swapLink(link) {
    var fresh = link.cloneNode(false);
    fresh.removeAttribute('data-vantrel-replaced');
    fresh.href = withCacheBuster(link.href);
    link.setAttribute('data-vantrel-replaced', '');
    var done = false;
    function removeOld() {
      if (done) return;
      done = true;
      if (link.parentNode) link.parentNode.removeChild(link);
    }
    fresh.addEventListener('load', removeOld);
    fresh.addEventListener('error', removeOld);
    link.parentNode.insertBefore(fresh, link.nextSibling);
  }

  function reloadStylesheet(path) {
    var wanted = '/' + path.replace(/^\/+/, '');
    var links = stylesheetLinks();
    var matches = links.filter(function (link) {
      var p = pathOf(link.href);
      return p === wanted || p.slice(-wanted.length) === wanted;
    });
    // No match: the sheet may come in through @import, so every sheet loads again.
    (matches.length ? matches : links).forEach(swapLink);
  }

  function isPageUrl(text) {
    return /^https?:\/\//i.test(text);
  }

  function follow(url) {
    if (!followLeader || url === location.href) return;
    try {
      sessionStorage.setItem(FOLLOWED_KEY, url);
    } catch (e) { /* no session storage: the page may announce itself once more */ }
    location.href = url;
  }

  function handle(text) {
    if (text === 'live') {
      location.reload();
    } else if (isPageUrl(text)) {
      follow(text);
    } else if (text) {
      reloadStylesheet(text);
    }
  }

  // A page reached by following the leader does not announce itself, so pages never bounce.
  function arrivedByFollowing() {
    try {
      var followed = sessionStorage.getItem(FOLLOWED_KEY);
      sessionStorage.removeItem(FOLLOWED_KEY);
      return followed !== null;
    } catch (e) {
      return false;
    }
  }
  var announceUrl = followLeader && !arrivedByFollowing();

  function deviceType(ua) {
    if (/iPad|Tablet/i.test(ua) || (/Android/i.test(ua) && !/Mobile/i.test(ua))) return 'Tablet';
    if (/Mobi|iPhone|iPod|Android/i.test(ua)) return 'Phone';
    return 'Desktop';
  }
  function operatingSystem(ua) {
    if (/iPhone|iPad|iPod/i.test(ua)) return 'iOS';
    if (/Android/i.test(ua)) return 'Android';
    if (/CrOS/i.test(ua)) return 'Chrome OS';
    if (/Windows/i.test(ua)) return 'Windows';
    if (/Mac OS X|Macintosh/i.test(ua)) return 'Mac OS X';
    if (/Linux/i.test(ua)) return 'Linux';
    return 'Unknown';
  }
  function deviceMessage(userAgent) {
    var ua = navigator.userAgent || '';
    var name = (ua.match(/iPhone|iPad|iPod/) || [])[0];
    var device = {
      id: session,
      userAgent: userAgent,
      screen: screen.width + 'x' + screen.height,
      window: window.innerWidth + 'x' + window.innerHeight,
      deviceType: deviceType(ua),
      os: operatingSystem(ua),
      url: location.href
    };
    if (name) device.deviceName = name;
    return JSON.stringify(device);
  }

  if (typeof window.WebSocket !== 'function') {
    // No sockets: ask for the latest refresh every second.
    var knownId = refreshId;
    var unquote = function (s) { return s.replace(/\\(.)/g, '$1'); };
    var poll = function () {
      var request = new XMLHttpRequest();
      request.onload = function () {
        var text = request.responseText || '';
        var id = text.match(/'pollGuid':\s*'((?:[^'\\]|\\.)*)'/);
        var url = text.match(/'pollUrl':\s*'((?:[^'\\]|\\.)*)'/);
        if (!id || !url) return;
        var newId = unquote(id[1]);
        if (newId === '(null)' || newId === knownId) return;
        knownId = newId;
        var pollUrl = unquote(url[1]);
        handle(pollUrl === '' ? 'live' : pollUrl);
      };
      request.open('GET', serverBase() + '/_vantrel_longpoll?' + Date.now());
      request.send();
    };
    setInterval(poll, POLL_EVERY_MS);
    return;
  }

  var socket = null;
  var deviceTimer = null;
  var retryMs = RETRY_FIRST_MS;

  function send(text) {
    if (socket && socket.readyState === 1) socket.send(text);
  }

  function connect() {
    var ws;
    try {
      ws = new WebSocket(socketUrl());
    } catch (e) {
      scheduleReconnect();
      return;
    }
    socket = ws;
    ws.onopen = function () {
      retryMs = RETRY_FIRST_MS;
      if (announceUrl) {
        announceUrl = false;
        send(location.href);
      }
      send(deviceMessage(navigator.userAgent || 'Unknown'));
      clearInterval(deviceTimer);
      deviceTimer = setInterval(function () {
        send(deviceMessage(navigator.userAgent || 'Unknown'));
      }, DEVICE_EVERY_MS);
    };
    ws.onmessage = function (event) {
      if (typeof event.data === 'string') handle(event.data);
    };
    ws.onclose = function () {
      clearInterval(deviceTimer);
      deviceTimer = null;
      if (socket === ws) socket = null;
      scheduleReconnect();
    };
  }

  // Back off from 1 to 30 seconds; a lost server never makes the page reload by itself.
  function scheduleReconnect() {
    var wait = retryMs;
    retryMs = Math.min(retryMs * 2, RETRY_MAX_MS);
    setTimeout(connect, wait);
  }

  window.addEventListener('pagehide', function () {
    send(deviceMessage(''));
  });

  connect();
})();
