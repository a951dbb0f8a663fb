// The front end's entry: the style sheet, the services the parts of a tool
// use (the command client, the page's fetch) and the application shell.

import './styles/index.css';
import { client } from './client/index.js';
import { installPartServices } from './parts/install.js';
import { startPage } from './shell/app.js';

installPartServices({ client, fetch: (...args) => window.fetch(...args) });

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => startPage());
else startPage();
